// The read queries of the course service: one request each, the reply
// decoded as its record (unwrapped where the service wraps it) or streamed
// into the caller's writer.

#include <fmt/format.h>

#include "client/skelvo_client.h"
#include "client/skelvo_client_state.h"
#include "util/log.h"

namespace velk {

namespace {

constexpr std::string_view kClientTarget = "velk_skelvo_client::client";

}  // namespace

std::expected<std::vector<Organization>, SkelvoClientError> SkelvoClient::get_organizations()
    const {
  auto url = join_url("/api/v8/org.json");
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<std::vector<Organization>>(*url);
}

std::expected<std::vector<Course>, SkelvoClientError> SkelvoClient::get_organization_courses(
    std::string_view slug) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  auto url = join_url(fmt::format("/api/v8/core/org/{}/courses", percent_encode_alnum(slug)));
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<std::vector<Course>>(*url);
}

std::expected<CourseDetailsInner, SkelvoClientError> SkelvoClient::get_course_details(
    std::uint32_t course_id) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  auto url = join_url(fmt::format("/api/v8/core/courses/{}", course_id));
  if (!url) return std::unexpected(std::move(url.error()));
  auto reply = get_json<CourseDetailsWrapper>(*url);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->course);
}

std::expected<std::vector<CourseExercise>, SkelvoClientError> SkelvoClient::get_course_exercises(
    std::uint32_t course_id) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  auto url = join_url(fmt::format("/api/v8/courses/{}/exercises", course_id));
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<std::vector<CourseExercise>>(*url);
}

std::expected<std::vector<ExercisesDetails>, SkelvoClientError> SkelvoClient::get_exercises_details(
    std::span<const std::uint32_t> exercise_ids) const {
  auto url = join_url("/api/v8/core/exercises/details");
  if (!url) return std::unexpected(std::move(url.error()));
  const QueryPair ids{"ids", fmt::format("{}", fmt::join(exercise_ids, ","))};
  auto reply = get_json<ExercisesDetailsWrapper>(*url, std::span(&ids, 1));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->exercises);
}

std::expected<std::vector<Submission>, SkelvoClientError> SkelvoClient::get_exercise_submissions(
    std::uint32_t exercise_id) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  auto url = join_url(fmt::format("/api/v8/exercises/{}/users/current/submissions", exercise_id));
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<std::vector<Submission>>(*url);
}

std::expected<void, SkelvoClientError> SkelvoClient::download_exercise(std::uint32_t exercise_id,
                                                                       ByteWriter& writer) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  auto url = join_url(fmt::format("/api/v8/core/exercises/{}/download", exercise_id));
  if (!url) return std::unexpected(std::move(url.error()));
  return download_to_writer(*url, writer, state_->limits.archive_bytes);
}

std::expected<void, SkelvoClientError> SkelvoClient::download_old_submission(
    std::uint32_t submission_id, ByteWriter& writer) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  log(LogLevel::Info, kClientTarget, "downloading old submission {}", submission_id);
  auto url = join_url(fmt::format("/api/v8/core/submissions/{}/download", submission_id));
  if (!url) return std::unexpected(std::move(url.error()));
  return download_to_writer(*url, writer, state_->limits.archive_bytes);
}

}  // namespace velk
