#pragma once

#include <expected>
#include <filesystem>

#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// The plugin's timed test run under the exercise's `tests_timeout_ms`. A
/// passed run without tests comes back as `TestsFailed` with the single test
/// `tests_found_test()`; every other result unchanged. Settings that fail to
/// load are returned before the plugin runs; the run's errors unchanged.
std::expected<RunResult, FrameworkError> run_exercise_tests(
    ExercisePlugin& plugin, const std::filesystem::path& exercise_dir);

/// The failed test that stands in for the tests of a passed run that had none.
[[nodiscard]] TestResult tests_found_test();

/// `result` with the substitution of `run_exercise_tests` applied.
[[nodiscard]] RunResult replace_passed_run_without_tests(RunResult result);

}  // namespace velk
