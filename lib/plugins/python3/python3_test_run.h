#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/framework_error.h"
#include "framework/plugin/run_result.h"
#include "framework/plugin/test_timeout.h"
#include "plugins/python3/python_interpreter.h"

namespace velk {

/// The results file the test module writes at the top of the exercise.
inline constexpr std::string_view kPythonResultsFileName = ".velk_test_results.json";
/// The hexadecimal HMAC-SHA256 of the results under the run's secret.
inline constexpr std::string_view kPythonResultsHmacFileName = ".velk_test_results.hmac.sha256";

/// The failed test that stands for a run that ran past its time-out.
[[nodiscard]] TestResult python_timeout_test();

/// Runs the exercise's test module and converts its results file, which is
/// removed before the run and after reading. With `velk/hmac_writer.py` the
/// module gets "--wait-for-secret" and a fresh secret on standard input and
/// must prove the results with its HMAC file. A time-out is a failed run
/// with `python_timeout_test()`. The plugin's own errors come boxed in
/// `Plugin`; the removals, the HMAC file's read and an unusable random
/// source come as `FileError`.
std::expected<RunResult, FrameworkError> run_python3_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout);

/// `run_python3_tests` with the given interpreter.
std::expected<RunResult, FrameworkError> run_python3_tests_with(
    const PythonInterpreter& interpreter, const std::filesystem::path& exercise_dir,
    std::optional<TestTimeout> timeout);

}  // namespace velk
