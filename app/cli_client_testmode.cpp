/*
 * Supplies the fixed data of test mode, built so the pieces agree: the finished assessment names
 * the first course and the only exercise, and reuses the URL from `submission()`. The test login
 * accepts only the account given by two environment variables, then records the settings marker
 * and saves it.
 */
#include <cstdlib>
#include <string>

#include "app/cli_client.h"
#include "app/default_root_url.h"

namespace velk::testmode {

std::vector<Organization> organizations() {
  // Two organisations with the slugs "test" and "imag"; each call returns new objects.
  return {
      Organization{.name = "test organization",
                   .information = "",
                   .slug = "test",
                   .logo_path = "",
                   .pinned = false},
      Organization{.name = "imaginary test organization",
                   .information = "",
                   .slug = "imag",
                   .logo_path = "",
                   .pinned = false},
  };
}

std::vector<Course> courses() {
  // Course ids 0 and 1; the first name matches the course in `finished_submission`.
  Course first;
  first.id = 0;
  first.name = "test-velk-test-course";
  Course second;
  second.id = 1;
  second.name = "imaginary-test-course";
  return {first, second};
}

std::vector<CourseExercise> exercises() {
  CourseExercise exercise;
  exercise.id = 0;
  exercise.name = "Imaginary test exercise";
  exercise.disabled = false;
  exercise.unlocked = true;
  return {exercise};
}

CourseDetailsInner course_details() { return CourseDetailsInner{}; }

NewSubmission submission() {
  // The default root ends in "/", which the paths below must not double.
  std::string root(kDefaultRootUrl);
  // Only one trailing '/' is removed, so both URLs join the root and the path with a single slash.
  if (!root.empty() && root.back() == '/') root.pop_back();
  return NewSubmission{.show_submission_url = root + "/submissions/7400888",
                       .paste_url = "url",
                       .submission_url = root + "/api/v8/core/submissions/7400888"};
}

SubmissionFinished finished_submission() {
  SubmissionFinished finished;
  finished.all_tests_passed = true;
  finished.login = "test";
  finished.course = "test-velk-test-course";
  finished.exercise_name = "Imaginary test exercise";
  finished.status = SubmissionStatus::Ok;
  // Reuses `submission()` so the assessment points at the same URL that the submission returned.
  finished.submission_url = submission().submission_url;
  finished.test_cases = std::vector<TestCase>{TestCase{.name = "Imaginary test exercise: test",
                                                       .successful = true,
                                                       .message = std::nullopt,
                                                       .exception = std::nullopt,
                                                       .detailed_message = std::nullopt}};
  return finished;
}

std::expected<std::string, CommandError> send_login(std::string_view username,
                                                    std::string_view password, VelkConfig& config) {
  // The test account lives outside the program; without it no login passes.
  const char* expected_user = std::getenv("VELK_TESTMODE_USER");
  const char* expected_password = std::getenv("VELK_TESTMODE_PASSWORD");
  // Both variables must be set and both must match exactly; otherwise the login is refused.
  if (expected_user == nullptr || expected_password == nullptr ||
      username != std::string_view(expected_user) ||
      password != std::string_view(expected_password))
    return std::unexpected(CommandError("Wrong username or password"));
  // The marker is saved at once. A save failure loses the library's details and gives only a
  // generic message.
  set_test_login(config);
  if (!save_velk_config(config)) return std::unexpected(CommandError("Problem saving login"));
  return "Logged in successfully!";
}

}  // namespace velk::testmode
