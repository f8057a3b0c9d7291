/*
 * Runs an exercise's tests through its plugin, with the time-out taken from the project settings.
 * A passed run that reported no tests is then rewritten into a failure carrying one explanatory
 * test.
 */
#include "framework/plugin/test_run_wrapper.h"

#include "framework/velk_project_yml.h"

namespace velk {

TestResult tests_found_test() {
  return TestResult{
      .name = "Tests found test",
      .successful = false,
      .points = {},
      .message =
          "No tests found. Did you terminate your program with an exit() command?\n"
          "You can also try submitting the exercise to the server.",
      .exception = {},
  };
}

RunResult replace_passed_run_without_tests(RunResult result) {
  // A program that exits early can make a runner report success without
  // having run anything; that must not read as a pass.
  if (result.status == RunOutcome::Passed && result.test_results.empty()) {
    // Only a Passed run is rewritten; a failed run with no tests is returned as it is.
    result.status = RunOutcome::TestsFailed;
    result.test_results.push_back(tests_found_test());
  }
  return result;
}

std::expected<RunResult, FrameworkError> run_exercise_tests(
    ExercisePlugin& plugin, const std::filesystem::path& exercise_dir) {
  std::optional<TestTimeout> timeout;
  {
    auto settings = load_project_settings(exercise_dir);
    if (!settings) return std::unexpected(std::move(settings.error()));
    timeout = test_timeout_from_setting(settings->tests_timeout_ms);
  }
  auto result = plugin.run_timed_tests(exercise_dir, timeout);
  if (!result) return std::unexpected(std::move(result.error()));
  return replace_passed_run_without_tests(std::move(*result));
}

}  // namespace velk
