// Submitting and pasting: the exercise is packed by its language plugin and
// posted as the service's multipart form, as one progress stage.

#include <fmt/format.h>

#include "client/skelvo_client.h"
#include "plugins/submission_archive.h"
#include "util/progress_tracker.h"

namespace velk {

namespace {

/// What tells a submission from a paste: its form and its stage texts.
struct UploadKind {
  // Set only for a paste; it is passed to post_submission, which marks the form as a paste.
  std::optional<PasteRequest> paste;
  std::string_view compressing;
  std::string_view posting;
  std::string_view finished;  // followed by the address to show
};

// Shared path for submitting and pasting: it checks the login, packs dir as a zip archive, posts
// it and reports the work as one progress stage of two steps, compressing and then posting.
std::expected<NewSubmission, SkelvoClientError> upload(const SkelvoClient& client,
                                                       std::uint32_t exercise_id,
                                                       const std::filesystem::path& dir,
                                                       UploadKind kind,
                                                       std::optional<Language> locale) {
  // The token is checked before any packing, so an unauthenticated call does no work and opens no
  // stage.
  if (!client.token()) return std::unexpected(SkelvoClientError::not_authenticated());
  const bool is_paste = kind.paste.has_value();
  // The stage is declared with 2 steps: this start marks compressing, progress_stage marks
  // posting, and finish_stage closes it.
  start_stage<ClientProgressData>(2, std::string(kind.compressing), std::nullopt);
  // A failure below leaves the stage open: the progress shown stays where
  // the operation stopped.
  auto archive = build_submission_archive(dir, ArchiveFormat::Zip, false, false);
  // A packing failure is wrapped as a plugin error of the client.
  if (!archive) return std::unexpected(SkelvoClientError::plugin(std::move(archive.error())));
  progress_stage<ClientProgressData>(std::string(kind.posting), std::nullopt);
  // Review is never requested here; only a direct call to post_submission can pass a
  // ReviewRequest.
  auto reply = client.post_submission(exercise_id, std::move(*archive), std::move(kind.paste),
                                      std::nullopt, std::move(locale));
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The finished text joins the kind's prefix and the address, for example "Paste finished,
  // running at " followed by paste_url for a paste, and show_submission_url otherwise.
  finish_stage<ClientProgressData>(
      fmt::format("{}{}", kind.finished, is_paste ? reply->paste_url : reply->show_submission_url),
      ClientProgressData{ClientProgressData::SubmissionPosted{*reply}});
  return reply;
}

}  // namespace

std::expected<NewSubmission, SkelvoClientError> SkelvoClient::submit_exercise(
    std::uint32_t exercise_id, const std::filesystem::path& submission_path,
    std::optional<Language> locale) const {
  // No paste request is given, so the finished message shows the submission's address.
  return upload(*this, exercise_id, submission_path,
                UploadKind{std::nullopt, "Compressing submission...",
                           "Compressed submission. Posting submission...",
                           "Sent submission to server, running at "},
                std::move(locale));
}

std::expected<NewSubmission, SkelvoClientError> SkelvoClient::paste_exercise(
    std::uint32_t exercise_id, const std::filesystem::path& submission_path,
    std::optional<std::string> paste_message, std::optional<Language> locale) const {
  // The message, when given, is sent as message_for_paste.
  return upload(
      *this, exercise_id, submission_path,
      UploadKind{PasteRequest{std::move(paste_message)}, "Compressing paste submission...",
                 "Compressed paste submission. Posting paste submission...",
                 "Paste finished, running at "},
      std::move(locale));
}

std::expected<NewSubmission, SkelvoClientError> SkelvoClient::post_submission(
    std::uint32_t exercise_id, std::string archive, std::optional<PasteRequest> paste,
    std::optional<ReviewRequest> review, std::optional<Language> locale) const {
  // The exercise id goes into the API path, which is joined to the client's address; a join error
  // is returned unchanged.
  auto url = join_url(fmt::format("/api/v8/core/exercises/{}/submissions", exercise_id));
  if (!url) return std::unexpected(std::move(url.error()));

  MultipartForm form;
  // The archive bytes become a file part with the fixed name "submission.zip".
  form.file("submission[file]", "submission.zip", std::move(archive));
  // Each flag is sent as "1", and its message part is added only when a message is present.
  if (paste) {
    form.text("paste", "1");
    if (paste->message) form.text("message_for_paste", std::move(*paste->message));
  }
  if (review) {
    form.text("request_review", "1");
    if (review->message_for_reviewer)
      form.text("message_for_reviewer", std::move(*review->message_for_reviewer));
  }
  // The locale is sent as the code that to_639_3() returns.
  if (locale) form.text("error_msg_locale", std::string(locale->to_639_3()));

  HttpRequest request = build_request(HttpMethod::Post, *url);
  request.multipart(std::move(form));
  // The reply body is decoded as NewSubmission, which the upload helper above then returns.
  return send_for_json<NewSubmission>(std::move(request));
}

}  // namespace velk
