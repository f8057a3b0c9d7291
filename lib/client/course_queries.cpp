// The read queries of the course service: one request each, the reply
// decoded as its record (unwrapped where the service wraps it) or streamed
// into the caller's writer.

#include <fmt/format.h>

#include <iterator>

#include "client/skelvo_client.h"
#include "client/skelvo_client_state.h"
#include "util/log.h"

namespace velk {

namespace {

// Log target used by the submission download message below.
constexpr std::string_view kClientTarget = "velk_skelvo_client::client";

// A comma between two ids, form-encoded.
constexpr std::size_t kEncodedCommaLength = 3;

// Counts decimal digits: 0 gives 1 and 4294967295 gives 10; n only shrinks, so nothing overflows.
std::size_t decimal_length(std::uint32_t n) {
  std::size_t length = 1;
  for (; n >= 10; n /= 10) ++length;
  return length;
}

}  // namespace

namespace detail {

// Splits ids into consecutive groups whose request targets stay within max_target_length. Each id
// adds its digits, plus 3 for an encoded comma unless it opens a group. With an empty target of
// 90, a maximum of 100 and ids 12345, 678, 9: the total reaches 95, then 678 would make it 101, so
// [12345] closes and the count restarts at 93; 9 brings it to 97, giving [678, 9].
std::vector<std::span<const std::uint32_t>> split_exercise_ids(std::span<const std::uint32_t> ids,
                                                               std::size_t empty_target_length,
                                                               std::size_t max_target_length) {
  std::vector<std::span<const std::uint32_t>> groups;
  std::size_t start = 0;
  std::size_t length = empty_target_length;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::size_t added = decimal_length(ids[i]) + (i > start ? kEncodedCommaLength : 0);
    // A group takes at least one id, whatever its length: nothing smaller can be asked.
    if (i > start && length + added > max_target_length) {
      groups.push_back(ids.subspan(start, i - start));
      start = i;
      length = empty_target_length + decimal_length(ids[i]);
    } else {
      length += added;
    }
  }
  // An empty id list still yields one empty group, so the caller sends one request.
  groups.push_back(ids.subspan(start));
  return groups;
}

}  // namespace detail

std::expected<std::vector<Organization>, SkelvoClientError> SkelvoClient::get_organizations()
    const {
  // This query and get_exercises_details make no token check first.
  auto url = join_url("/api/v8/org.json");
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<std::vector<Organization>>(*url);
}

std::expected<std::vector<Course>, SkelvoClientError> SkelvoClient::get_organization_courses(
    std::string_view slug) const {
  // Without a token the call fails before any URL is built or request sent.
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
  // The service wraps the details in {"course": ...}; only the inner record goes back to the
  // caller.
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
  // The target as sent, with every pair but an empty "ids" value.
  const QueryPair pairs[] = {
      {"client", state_->client_name}, {"client_version", state_->client_version}, {"ids", ""}};
  const Url empty = url->with_query_pairs(pairs);
  // The target length is the path, one for "?", and the query text; a missing query counts as
  // zero.
  const std::size_t empty_target = empty.path().size() + 1 + empty.query().value_or("").size();

  std::vector<ExercisesDetails> exercises;
  for (std::span<const std::uint32_t> group :
       detail::split_exercise_ids(exercise_ids, empty_target, kMaxDetailsRequestTarget)) {
    // Plain commas go here; they are counted as 3 characters each, their encoded length in the
    // sent query.
    const QueryPair ids{"ids", fmt::format("{}", fmt::join(group, ","))};
    auto reply = get_json<ExercisesDetailsWrapper>(*url, std::span(&ids, 1));
    // One failed group fails the whole call, and the exercises already received are dropped.
    if (!reply) return std::unexpected(std::move(reply.error()));
    // The first reply's vector is taken whole and later replies are appended, so the results keep
    // the groups' order.
    if (exercises.empty()) {
      exercises = std::move(reply->exercises);
    } else {
      std::move(reply->exercises.begin(), reply->exercises.end(), std::back_inserter(exercises));
    }
  }
  return exercises;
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
  // The body streams into the caller's writer, capped at the configured archive size.
  return download_to_writer(*url, writer, state_->limits.archive_bytes);
}

std::expected<void, SkelvoClientError> SkelvoClient::download_old_submission(
    std::uint32_t submission_id, ByteWriter& writer) const {
  if (!state_->token) return std::unexpected(SkelvoClientError::not_authenticated());
  // The download is logged before the URL is built, so it appears even when joining fails.
  log(LogLevel::Info, kClientTarget, "downloading old submission {}", submission_id);
  auto url = join_url(fmt::format("/api/v8/core/submissions/{}/download", submission_id));
  if (!url) return std::unexpected(std::move(url.error()));
  return download_to_writer(*url, writer, state_->limits.archive_bytes);
}

}  // namespace velk
