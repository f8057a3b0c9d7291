#pragma once

// Complete JSON forms of the service's bigger records, in declaration order,
// for the record tests to change one field at a time.

#include "record_cases.h"

namespace velk::client_test {

/// The nine keys of a course, description included.
inline JsonFields sample_course() {
  return {{"id", "101"},
          {"name", R"("python-intro")"},
          {"title", R"("Intro")"},
          {"description", R"("About")"},
          {"details_url", R"("d")"},
          {"unlock_url", R"("u")"},
          {"reviews_url", R"("r")"},
          {"comet_url", R"("c")"},
          {"spyware_urls", R"(["s1","s2"])"}};
}

/// All 24 keys of an exercise, the optional ones with values.
inline JsonFields sample_exercise() {
  return {{"id", "1002"},
          {"name", R"("part01-01_hello")"},
          {"locked", "false"},
          {"deadline_description", R"("end of 2031")"},
          {"deadline", R"("2031-12-31T23:59:59.000+02:00")"},
          {"soft_deadline", R"("2031-06-30")"},
          {"soft_deadline_description", R"("mid 2031")"},
          {"checksum", R"("abc123")"},
          {"return_url", R"("https://h/r")"},
          {"zip_url", R"("https://h/z")"},
          {"returnable", "true"},
          {"requires_review", "false"},
          {"attempted", "true"},
          {"completed", "false"},
          {"reviewed", "false"},
          {"all_review_points_given", "true"},
          {"memory_limit", "100"},
          {"runtime_params", R"(["-Xss64m"])"},
          {"valgrind_strategy", R"("fail")"},
          {"code_review_requests_enabled", "true"},
          {"run_tests_locally_action_enabled", "false"},
          {"latest_submission_url", R"("https://h/s/5")"},
          {"latest_submission_id", "5"},
          {"solution_zip_url", R"("https://h/sol")"}};
}

/// The nine optional keys of an exercise.
inline const std::vector<std::string_view> kExerciseOptionalKeys = {
    "deadline_description",  "deadline",
    "soft_deadline",         "soft_deadline_description",
    "memory_limit",          "valgrind_strategy",
    "latest_submission_url", "latest_submission_id",
    "solution_zip_url"};

/// All 24 keys of an earlier submission.
inline JsonFields sample_submission() {
  return {{"id", "500"},
          {"user_id", "1"},
          {"pretest_error", R"("none")"},
          {"created_at", R"("2024-01-15T10:00:00.000+02:00")"},
          {"exercise_name", R"("part01-01_hello")"},
          {"course_id", "101"},
          {"processed", "true"},
          {"all_tests_passed", "false"},
          {"points", R"("1.1 1.2")"},
          {"processing_tried_at", R"("2024-01-15T10:00:01Z")"},
          {"processing_began_at", R"("2024-01-15T10:00:02Z")"},
          {"processing_completed_at", R"("2024-01-15T10:00:03Z")"},
          {"times_sent_to_sandbox", "1"},
          {"processing_attempts_started_at", R"("2024-01-15T10:00:00Z")"},
          {"params_json", R"("{\"a\":1}")"},
          {"requires_review", "false"},
          {"requests_review", "true"},
          {"reviewed", "false"},
          {"message_for_reviewer", R"("please")"},
          {"newer_submission_reviewed", "false"},
          {"review_dismissed", "false"},
          {"paste_available", "true"},
          {"message_for_paste", R"("help")"},
          {"paste_key", R"("k3y")"}};
}

/// The twelve required keys of a finished submission.
inline JsonFields sample_finished_required() {
  return {{"api_version", "8"},
          {"user_id", "1"},
          {"login", R"("student")"},
          {"course", R"("python-intro")"},
          {"exercise_name", R"("part01-01_hello")"},
          {"status", R"("ok")"},
          {"points", R"(["1.1"])"},
          {"submission_url", R"("https://h/api/v8/core/submissions/7")"},
          {"submitted_at", R"("2024-01-15T10:00:00Z")"},
          {"reviewed", "false"},
          {"requests_review", "false"},
          {"missing_review_points", "[]"}};
}

/// All 23 keys of a finished submission, in declaration order.
inline JsonFields sample_finished() {
  return {{"api_version", "8"},
          {"all_tests_passed", "true"},
          {"user_id", "1"},
          {"login", R"("student")"},
          {"course", R"("python-intro")"},
          {"exercise_name", R"("part01-01_hello")"},
          {"status", R"("ok")"},
          {"points", R"(["1.1"])"},
          {"valgrind", R"("")"},
          {"submission_url", R"("https://h/api/v8/core/submissions/7")"},
          {"solution_url", R"("https://h/solution")"},
          {"submitted_at", R"("2024-01-15T10:00:00Z")"},
          {"processing_time", "12"},
          {"reviewed", "false"},
          {"requests_review", "false"},
          {"paste_url", R"("https://h/paste/k")"},
          {"message_for_paste", R"("help")"},
          {"missing_review_points", "[]"},
          {"test_cases", R"([{"name":"t","successful":true}])"},
          {"feedback_questions", R"([{"id":1,"question":"q","kind":"text"}])"},
          {"feedback_answer_url", R"("https://h/feedback")"},
          {"error", R"("e")"},
          {"validations", R"({"strategy":"WARN","validation_errors":null})"}};
}

}  // namespace velk::client_test
