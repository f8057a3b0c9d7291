// The JSON records of the course service, built from the scenario and the
// server's state.

#include "service_records.h"

#include <fmt/format.h>

#include <algorithm>

namespace fakeserver {

namespace {

// An exercise that offers no points counts as complete when some submission passed. Otherwise
// every offered point must be awarded, from any source, whether or not anything passed: points
// {"1.1","1.2"} with only "1.1" awarded are not complete.
bool completed(const Exercise& e, const Progress& p) {
  if (e.points.empty()) return p.passed;
  return std::ranges::all_of(e.points,
                             [&p](const std::string& name) { return p.awarded.contains(name); });
}

}  // namespace

// Searches every course in order and returns the first match. The pointers point into the
// scenario's vectors.
std::optional<ExerciseRef> find_exercise(const Scenario& s, std::uint32_t id) {
  for (const auto& c : s.courses) {
    for (const auto& e : c.exercises) {
      if (e.id == id) return ExerciseRef{&c, &e};
    }
  }
  return std::nullopt;
}

// Linear search; returns nullptr for an unknown id.
const Course* find_course(const Scenario& s, std::uint32_t id) {
  for (const auto& c : s.courses) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const User* find_user(const Scenario& s, std::uint32_t id) {
  for (const auto& u : s.users) {
    if (u.id == id) return &u;
  }
  return nullptr;
}

// Matches the exact username; returns nullptr when there is none.
const User* find_user(const Scenario& s, std::string_view name) {
  for (const auto& u : s.users) {
    if (u.username == name) return &u;
  }
  return nullptr;
}

Json organization_json(const Organization& o) {
  return Json::object({{"name", Json::string(o.name)},
                       {"information", Json::string(o.information)},
                       {"slug", Json::string(o.slug)},
                       {"logo_path", Json::string(o.logo_path)},
                       {"pinned", Json::boolean(o.pinned)}});
}

Json course_json(const State& state, const Course& c) {
  std::string base = fmt::format("{}/api/v8/core/courses/{}", state.base_url, c.id);
  return Json::object({{"id", Json::integer(c.id)},
                       {"name", Json::string(c.name)},
                       {"title", Json::string(c.title)},
                       {"description", Json::optional_string(c.description)},
                       {"details_url", Json::string(base)},
                       {"unlock_url", Json::string(base + "/unlock")},
                       {"reviews_url", Json::string(base + "/reviews")},
                       {"comet_url", Json::string(state.base_url + "/comet")},
                       {"spyware_urls", Json::string_array({state.base_url + "/spyware"})}});
}

// Starts from the scenario's awarded points, and returns just those, with attempted false, when
// there is no user. It then adds the points stored in state.awarded under (user, exercise).
Progress progress_locked(const State& state, const Exercise& e,
                         std::optional<std::uint32_t> user_id) {
  Progress p;
  p.awarded.insert(e.awarded_points.begin(), e.awarded_points.end());
  if (!user_id) return p;
  if (auto it = state.awarded.find({*user_id, e.id}); it != state.awarded.end()) {
    p.awarded.insert(it->second.begin(), it->second.end());
  }
  const User* user = find_user(state.scenario, *user_id);
  // Any submission marks the exercise attempted, and one that passed marks it passed.
  // latest_submission keeps the largest id, not the latest time.
  auto note = [&p](std::uint32_t id, bool passed) {
    p.attempted = true;
    p.passed = p.passed || passed;
    if (!p.latest_submission || id > *p.latest_submission) p.latest_submission = id;
  };
  for (const auto& old : e.submissions) {
    // Old submissions are matched by username, so a user id missing from the scenario skips them
    // all.
    if (user && old.username == user->username) note(old.id, old.all_tests_passed);
  }
  for (const auto& sub : state.submissions) {
    // A new submission that has not finished counts as attempted but never as passed.
    if (sub.exercise_id == e.id && sub.user_id == *user_id)
      note(sub.id, sub.finished && sub.all_tests_passed);
  }
  return p;
}

// Offered point ids are exercise id * 100 + 1 + index, computed in 64 bits: exercise 12 with
// points ["a","b"] gets 1201 and 1202. awarded_points come out in the set's sorted order, and
// unlocked is the inverse of locked.
Json course_exercise_json(const Exercise& e, const Progress& p) {
  Json available = Json::array();
  for (std::size_t i = 0; i < e.points.size(); ++i) {
    available.push(Json::object({{"id", Json::integer(static_cast<std::int64_t>(e.id) * 100 + 1 +
                                                      static_cast<std::int64_t>(i))},
                                 {"exercise_id", Json::integer(e.id)},
                                 {"name", Json::string(e.points[i])},
                                 {"requires_review", Json::boolean(false)}}));
  }
  return Json::object({{"id", Json::integer(e.id)},
                       {"available_points", std::move(available)},
                       {"awarded_points", Json::string_array({p.awarded.begin(), p.awarded.end()})},
                       {"name", Json::string(e.name)},
                       {"publish_time", Json::optional_string(e.publish_time)},
                       {"solution_visible_after", Json::optional_string(e.solution_visible_after)},
                       {"deadline", Json::optional_string(e.deadline)},
                       {"soft_deadline", Json::optional_string(e.soft_deadline)},
                       {"disabled", Json::boolean(e.disabled)},
                       {"unlocked", Json::boolean(!e.locked)}});
}

// Both latest-submission fields are null until the user has a submission. The return, zip and
// solution URLs all hang off the exercise's API path, and the caller supplies the checksum.
Json exercise_json(const State& state, const Exercise& e, const Progress& p,
                   const std::string& checksum) {
  std::string base = fmt::format("{}/api/v8/core/exercises/{}", state.base_url, e.id);
  Json latest_url = Json::null();
  Json latest_id = Json::null();
  if (p.latest_submission) {
    latest_url = Json::string(
        fmt::format("{}/api/v8/core/submissions/{}", state.base_url, *p.latest_submission));
    latest_id = Json::integer(*p.latest_submission);
  }
  return Json::object(
      {{"id", Json::integer(e.id)},
       {"name", Json::string(e.name)},
       {"locked", Json::boolean(e.locked)},
       {"deadline_description", Json::optional_string(e.deadline_description)},
       {"deadline", Json::optional_string(e.deadline)},
       {"soft_deadline", Json::optional_string(e.soft_deadline)},
       {"soft_deadline_description", Json::optional_string(e.soft_deadline_description)},
       {"checksum", Json::string(checksum)},
       {"return_url", Json::string(base + "/submissions")},
       {"zip_url", Json::string(base + "/download")},
       {"returnable", Json::boolean(e.returnable)},
       {"requires_review", Json::boolean(false)},
       {"attempted", Json::boolean(p.attempted)},
       {"completed", Json::boolean(completed(e, p))},
       {"reviewed", Json::boolean(false)},
       {"all_review_points_given", Json::boolean(true)},
       {"memory_limit", e.memory_limit ? Json::integer(*e.memory_limit) : Json::null()},
       {"runtime_params", Json::string_array(e.runtime_params)},
       {"valgrind_strategy", Json::optional_string(e.valgrind_strategy)},
       {"code_review_requests_enabled", Json::boolean(false)},
       {"run_tests_locally_action_enabled", Json::boolean(true)},
       {"latest_submission_url", std::move(latest_url)},
       {"latest_submission_id", std::move(latest_id)},
       {"solution_zip_url", Json::string(base + "/solution/download")}});
}

// One timestamp stands for creation and for every processing time; processing_completed_at stays
// null until processed. An absent message becomes "", and paste_key is given only when paste is
// true.
Json submission_record(std::uint32_t id, std::uint32_t user_id, const std::string& created_at,
                       const Course& c, const Exercise& e, bool processed, bool passed,
                       std::optional<std::string> points, bool requests_review,
                       const std::optional<std::string>& message_for_reviewer, bool paste,
                       const std::optional<std::string>& message_for_paste,
                       const std::string& paste_key) {
  Json when = Json::string(created_at);
  return Json::object({{"id", Json::integer(id)},
                       {"user_id", Json::integer(user_id)},
                       {"pretest_error", Json::null()},
                       {"created_at", when},
                       {"exercise_name", Json::string(e.name)},
                       {"course_id", Json::integer(c.id)},
                       {"processed", Json::boolean(processed)},
                       {"all_tests_passed", Json::boolean(passed)},
                       {"points", Json::optional_string(points)},
                       {"processing_tried_at", when},
                       {"processing_began_at", when},
                       {"processing_completed_at", processed ? when : Json::null()},
                       {"times_sent_to_sandbox", Json::integer(1)},
                       {"processing_attempts_started_at", when},
                       {"params_json", Json::null()},
                       {"requires_review", Json::boolean(false)},
                       {"requests_review", Json::boolean(requests_review)},
                       {"reviewed", Json::boolean(false)},
                       {"message_for_reviewer", Json::string(message_for_reviewer.value_or(""))},
                       {"newer_submission_reviewed", Json::boolean(false)},
                       {"review_dismissed", Json::boolean(false)},
                       {"paste_available", Json::boolean(paste)},
                       {"message_for_paste", Json::string(message_for_paste.value_or(""))},
                       {"paste_key", paste ? Json::string(paste_key) : Json::null()}});
}

// The defaults describe a passing "ok" result with no points, test cases or errors. With no user,
// user_id is 0 and login is "". submission_url sits at the root of base_url, outside the /api/v8
// path.
Json finished_defaults(const State& state, std::uint32_t id, const User* user, const Course& c,
                       const Exercise& e, const std::string& submitted_at) {
  return Json::object(
      {{"api_version", Json::integer(8)},
       {"all_tests_passed", Json::boolean(true)},
       {"user_id", Json::integer(user ? user->id : 0)},
       {"login", Json::string(user ? user->username : "")},
       {"course", Json::string(c.name)},
       {"exercise_name", Json::string(e.name)},
       {"status", Json::string("ok")},
       {"points", Json::array()},
       {"valgrind", Json::null()},
       {"submission_url", Json::string(fmt::format("{}/submissions/{}", state.base_url, id))},
       {"solution_url", Json::null()},
       {"submitted_at", Json::string(submitted_at)},
       {"processing_time", Json::integer(1)},
       {"reviewed", Json::boolean(false)},
       {"requests_review", Json::boolean(false)},
       {"paste_url", Json::null()},
       {"message_for_paste", Json::null()},
       {"missing_review_points", Json::array()},
       {"test_cases", Json::array()},
       {"feedback_questions", Json::array()},
       {"feedback_answer_url", Json::null()},
       {"error", Json::null()},
       {"validations", Json::null()}});
}

}  // namespace fakeserver
