#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_error.h"
#include "client/course.h"
#include "client/course_exercise.h"
#include "client/exercises_details.h"
#include "client/http.h"
#include "client/language.h"
#include "client/login_token.h"
#include "client/new_submission.h"
#include "client/organization.h"
#include "client/submission.h"
#include "client/submission_processing.h"
#include "client/url.h"
#include "decode/json.h"
#include "util/byte_writer.h"

namespace velk {

struct Credentials;

/// A submission marked as a paste, with its message when there is one (an
/// empty message is sent as an empty field).
struct PasteRequest {
  std::optional<std::string> message;
};

/// A submission that asks for a code review, with a note for the reviewer.
struct ReviewRequest {
  std::optional<std::string> message_for_reviewer;
};

/// The largest exercise archive or old submission the client takes: their
/// callers hold them whole in memory, and a download may run four of them
/// at once. Far above the size of any real course's archive.
inline constexpr std::size_t kDefaultMaxArchiveBytes = std::size_t{512} << 20;

/// Sizes above which a reply is refused rather than held.
struct ReplyLimits {
  std::size_t archive_bytes = kDefaultMaxArchiveBytes;
};

/// The longest request target of an exercise-details query. Servers refuse
/// longer request lines with "414 URI Too Long" (nginx by default past
/// 8 KiB): "GET ", the target and " HTTP/1.1" with its line end stay within 8 KiB.
inline constexpr std::size_t kMaxDetailsRequestTarget = 8192 - 15;

namespace detail {
/// The ids in order, in groups whose target is at most `max_target_length`
/// long, given the target's length with an empty "ids" value: each group as
/// large as fits, a single id alone even when it does not fit. One empty
/// group for no ids.
std::vector<std::span<const std::uint32_t>> split_exercise_ids(std::span<const std::uint32_t> ids,
                                                               std::size_t empty_target_length,
                                                               std::size_t max_target_length);
}  // namespace detail

/// How the wait for an assessment sleeps between polls.
using PollSleep = std::function<void(std::chrono::milliseconds)>;

/// The course service's client: a handle to shared state (root URL, HTTP
/// client, the calling application's name and version, the login token).
/// Copies share that state through an atomic count; while it is shared it
/// is only read, so copies may run requests on several threads at once.
///
/// Every request goes through one pipeline: `join_url`, `build_request`
/// (log line, "client" and "client_version" query pairs, bearer token),
/// send, `check_response_status`, then `get_json` or `download_to_writer`.
/// The token only goes to the root URL's host and port (or their https
/// form); a URL elsewhere is asked without it.
class SkelvoClient {
 public:
  /// A client without a token. A root whose text lacks a trailing "/" gets one.
  static SkelvoClient client_new(Url root_url, std::string client_name, std::string client_version,
                                 HttpConfig http_config = {}, ReplyLimits limits = {});

  /// Stores the token, replacing any earlier one. Needs the only handle:
  /// with copies around the program stops ("called when multiple clones exist").
  void set_token(LoginToken token);

  [[nodiscard]] const Url& root_url() const;
  [[nodiscard]] const std::string& client_name() const;
  [[nodiscard]] const std::string& client_version() const;
  [[nodiscard]] const std::optional<LoginToken>& token() const;

  /// The absolute API path ("/api/v8/org.json") resolved against the root:
  /// a root's own path is replaced. Fails with `UrlParse` holding the path.
  [[nodiscard]] std::expected<Url, SkelvoClientError> join_url(std::string path) const;

  /// Logs "{METHOD} {url}" (without user information, before the pairs are
  /// added) under "velk_skelvo_client::client::api_v8", then starts the
  /// request with the "client" and "client_version" pairs and, for the
  /// service's own address, the bearer token. Never fails itself: a token
  /// that a header cannot carry makes the send fail.
  [[nodiscard]] HttpRequest build_request(HttpMethod method, const Url& url) const;

  /// Passes a 2xx response untouched; otherwise reads its body and fails
  /// with `HttpError` whose message comes from the service's error body, or
  /// is the status text when the body is none. The error names the URL that
  /// answered: `url`, or the last one of the redirects followed.
  [[nodiscard]] std::expected<HttpResponse, SkelvoClientError> check_response_status(
      HttpResponse response, const Url& url) const;

  /// GET of the URL with the extra query pairs after the client's own,
  /// the body read whole and decoded as a T. Fails with `ConnectionError`,
  /// `HttpError`, `HttpReadResponse` or `HttpJsonResponse`.
  template <typename T>
  [[nodiscard]] std::expected<T, SkelvoClientError> get_json(
      const Url& url, std::span<const QueryPair> extra = {}) const {
    T value{};
    if (auto r = get_json_with(url, extra, &read_thunk<T>, &value); !r)
      return std::unexpected(std::move(r.error()));
    return value;
  }

  /// Sends the request (built with `build_request`), checks its status and
  /// reads the body whole as a T: the tail of `get_json` for requests with
  /// a body of their own.
  template <typename T>
  [[nodiscard]] std::expected<T, SkelvoClientError> send_for_json(HttpRequest request) const {
    T value{};
    if (auto r = send_for_json_with(std::move(request), &read_thunk<T>, &value); !r)
      return std::unexpected(std::move(r.error()));
    return value;
  }

  /// GET of the URL, the body streamed into `writer` as it arrives. A reply
  /// outside 2xx writes nothing. A broken-off body, a failing writer or a
  /// body of more than `limit` bytes gives `HttpWriteResponse`; what was
  /// written stays in the writer (nothing when the reply announced its
  /// size above the limit).
  [[nodiscard]] std::expected<void, SkelvoClientError> download_to_writer(
      const Url& url, ByteWriter& writer,
      std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

  /// Logs in with the OAuth2 password grant at "/oauth/token" of the root,
  /// with the application credentials fetched for `client_name`, and stores
  /// the token. Fails with `AlreadyAuthenticated` when a token is held
  /// (sending nothing), the credentials request's error, or `Token`. Needs
  /// the only handle when the token is stored.
  std::expected<LoginToken, SkelvoClientError> authenticate(std::string_view client_name,
                                                            std::string username,
                                                            std::string password);

  /// GET "/api/v8/application/{client_name}/credentials".
  [[nodiscard]] std::expected<Credentials, SkelvoClientError> get_credentials(
      std::string_view client_name) const;

  // The read queries. Those that need a login fail with `NotAuthenticated`
  // before anything is sent when no token is held; the others send the token
  // when there is one. Lists come in the reply's order. Failures are those
  // of `get_json` and `download_to_writer`.

  /// GET "/api/v8/org.json"; no login needed.
  [[nodiscard]] std::expected<std::vector<Organization>, SkelvoClientError> get_organizations()
      const;
  /// GET "/api/v8/core/org/{slug}/courses", every byte of the slug but ASCII
  /// letters and digits percent-encoded.
  [[nodiscard]] std::expected<std::vector<Course>, SkelvoClientError> get_organization_courses(
      std::string_view slug) const;
  /// GET "/api/v8/core/courses/{course_id}": the record under "course".
  [[nodiscard]] std::expected<CourseDetailsInner, SkelvoClientError> get_course_details(
      std::uint32_t course_id) const;
  /// GET "/api/v8/courses/{course_id}/exercises".
  [[nodiscard]] std::expected<std::vector<CourseExercise>, SkelvoClientError> get_course_exercises(
      std::uint32_t course_id) const;
  /// GET "/api/v8/core/exercises/details" with "ids" = the ids joined by ","
  /// (in the order given, repeats kept): the list under "exercises". No login
  /// needed. Ids that would make the request target longer than
  /// `kMaxDetailsRequestTarget` are asked in as many requests as needed, one
  /// after another, and their lists joined in order; the first failure ends
  /// the query.
  [[nodiscard]] std::expected<std::vector<ExercisesDetails>, SkelvoClientError>
  get_exercises_details(std::span<const std::uint32_t> exercise_ids) const;
  /// GET "/api/v8/exercises/{exercise_id}/users/current/submissions".
  [[nodiscard]] std::expected<std::vector<Submission>, SkelvoClientError> get_exercise_submissions(
      std::uint32_t exercise_id) const;
  /// GET "/api/v8/core/exercises/{exercise_id}/download" into `writer`, at
  /// most the client's `ReplyLimits::archive_bytes`.
  [[nodiscard]] std::expected<void, SkelvoClientError> download_exercise(std::uint32_t exercise_id,
                                                                         ByteWriter& writer) const;
  /// GET "/api/v8/core/submissions/{submission_id}/download" into `writer`,
  /// at most the client's `ReplyLimits::archive_bytes`.
  [[nodiscard]] std::expected<void, SkelvoClientError> download_old_submission(
      std::uint32_t submission_id, ByteWriter& writer) const;

  /// Packs the exercise's student files into a zip and posts it, as one
  /// progress stage of `ClientProgressData` (2 steps, finished with
  /// `SubmissionPosted` only on success). `NotAuthenticated` before any
  /// progress; `Plugin` when the directory cannot be packed; then the
  /// failures of `post_submission`.
  [[nodiscard]] std::expected<NewSubmission, SkelvoClientError> submit_exercise(
      std::uint32_t exercise_id, const std::filesystem::path& submission_path,
      std::optional<Language> locale) const;
  /// As `submit_exercise`, posted as a paste with its optional message.
  [[nodiscard]] std::expected<NewSubmission, SkelvoClientError> paste_exercise(
      std::uint32_t exercise_id, const std::filesystem::path& submission_path,
      std::optional<std::string> paste_message, std::optional<Language> locale) const;
  /// POST "/api/v8/core/exercises/{exercise_id}/submissions" with the
  /// multipart parts, in order: "submission[file]" ("submission.zip", no
  /// content type), "paste" and "message_for_paste", "request_review" and
  /// "message_for_reviewer", "error_msg_locale" (the ISO 639-3 code), each
  /// only when asked for. No login check.
  [[nodiscard]] std::expected<NewSubmission, SkelvoClientError> post_submission(
      std::uint32_t exercise_id, std::string archive, std::optional<PasteRequest> paste,
      std::optional<ReviewRequest> review, std::optional<Language> locale) const;

  /// Polls the status URL once a second (through `sleep`; a real sleep when
  /// empty) until the assessment is finished, as one progress stage of 4
  /// steps, one per change of sandbox state. A hidden status ends the wait
  /// with a fixed record. The first failing poll ends it with its error.
  [[nodiscard]] std::expected<SubmissionFinished, SkelvoClientError> wait_for_submission(
      Url submission_url, const PollSleep& sleep = {}) const;
  /// GET of the status URL as given (not joined to the root), without a
  /// login check.
  [[nodiscard]] std::expected<SubmissionProcessingStatus, SkelvoClientError> get_submission_status(
      const Url& submission_url) const;

 private:
  struct State;
  explicit SkelvoClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

  [[nodiscard]] std::expected<void, SkelvoClientError> get_json_with(
      const Url& url, std::span<const QueryPair> extra, ReadFn read, void* target) const;
  [[nodiscard]] std::expected<void, SkelvoClientError> send_for_json_with(HttpRequest request,
                                                                          ReadFn read,
                                                                          void* target) const;

  std::shared_ptr<State> state_;
};

}  // namespace velk
