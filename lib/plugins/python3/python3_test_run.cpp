/*
 * Runs a Python 3 exercise's tests from start to end and turns the module's JSON results into a
 * `RunResult`. The steps go in a fixed order. First a stale results file is removed, and a secret
 * is made when the exercise ships `velk/hmac_writer.py`. Then the module runs and its output is
 * decoded and logged. Last, the HMAC file is read, the results are read, verified, parsed and
 * converted, and the results file is removed again. A time-out that ends the module becomes a
 * failed run rather than an error, and plugin errors are boxed with `FrameworkError::plugin`.
 */
#include "plugins/python3/python3_test_run.h"

#include <algorithm>

#include "framework/plugin/results_file.h"
#include "plugins/file_checks.h"
#include "plugins/python3/python3_module.h"
#include "plugins/python3/python_test_result.h"
#include "plugins/python3/results_hmac.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_python3::plugin";

FrameworkError plugin_error(Python3RunError error) {
  return FrameworkError::plugin(std::move(error));
}

// The runner's time-out, when that is what ended the module run.
const ChildCommandError* time_out_of(const Python3RunError& error) {
  // Walks from the plugin error to the framework error to the child-command error; any missing
  // layer, or any other command error, gives nullptr.
  const FrameworkError* framework = error.framework_error();
  if (framework == nullptr) return nullptr;
  const ChildCommandError* command = framework->child_command_error();
  if (command == nullptr || command->kind() != ChildCommandError::Kind::TimeOut) return nullptr;
  return command;
}

RunResult timed_out_run(const ChildCommandError& time_out) {
  // The run counts as failed tests with the single time-out test, and keeps the output that the
  // time-out error carries.
  return RunResult{
      .status = RunOutcome::TestsFailed,
      .test_results = {python_timeout_test()},
      .logs = {{"stdout", time_out.stdout_text()}, {"stderr", time_out.stderr_text()}},
  };
}

RunResult converted_run(std::vector<PythonTestResult> records, std::string stdout_text,
                        std::string stderr_text) {
  // The failed points are gathered from all records before any record is moved into its
  // conversion.
  const auto failed_points = failed_points_of(records);
  const bool some_failed =
      std::ranges::any_of(records, [](const PythonTestResult& r) { return !r.passed; });
  // With no records nothing failed, so an empty results list counts as `Passed`.
  RunResult result{
      .status = some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed,
      .test_results = {},
      .logs = {{"stdout", std::move(stdout_text)}, {"stderr", std::move(stderr_text)}},
  };
  result.test_results.reserve(records.size());
  for (auto& record : records) {
    result.test_results.push_back(convert_python_test_result(std::move(record), failed_points));
  }
  return result;
}

// The whole file as UTF-8 text, read only up to the results-file limit.
std::expected<std::string, FileError> read_results_text_file(const std::filesystem::path& path) {
  auto text = read_results_file(path);
  if (!text) {
    // An open failure is reported as a read failure with the same system error; other errors pass
    // through unchanged.
    if (text.error().kind() == FileError::Kind::FileOpen)
      return std::unexpected(FileError::file_read(path, *text.error().io_error()));
    return text;
  }
  // Text that is not UTF-8 becomes a read error of kind `InvalidData` rather than lossy text.
  if (!is_valid_utf8(*text)) {
    return std::unexpected(FileError::file_read(
        path, IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
  }
  return text;
}

// The results file's records, its signature checked when there is a
// secret. The text is gone once they are decoded, before they are converted.
std::expected<std::vector<PythonTestResult>, FrameworkError> read_python_results(
    const std::filesystem::path& results_path, const RunSecret* secret,
    const std::optional<std::string>& hmac_text) {
  auto results_text = read_results_text_file(results_path);
  if (!results_text)
    return std::unexpected(
        plugin_error(Python3RunError::file_error(std::move(results_text.error()))));
  if (secret != nullptr) {
    // `hmac_text` is set whenever `secret` is, because the caller reads the HMAC file first. The
    // check comes before parsing, so unverified text is never decoded.
    if (auto verified = verify_results_hmac(*secret, *results_text, *hmac_text); !verified)
      return std::unexpected(plugin_error(std::move(verified.error())));
  }
  auto records = parse_python_test_results(*results_text);
  if (!records) {
    return std::unexpected(
        plugin_error(Python3RunError::deserialize(results_path, std::move(records.error()))));
  }
  return std::move(*records);
}

}  // namespace

TestResult python_timeout_test() {
  return TestResult{
      .name = "Timeout test",
      .successful = false,
      .points = {},
      .message = "Tests timed out.\nMake sure you don't have an infinite loop in your code.",
      .exception = {},
  };
}

std::expected<RunResult, FrameworkError> run_python3_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_python3_tests_with(python_interpreter(), exercise_dir, timeout);
}

std::expected<RunResult, FrameworkError> run_python3_tests_with(
    const PythonInterpreter& interpreter, const std::filesystem::path& exercise_dir,
    std::optional<TestTimeout> timeout) {
  const auto results_path = exercise_dir / kPythonResultsFileName;
  // A file left by an earlier run must never pass for this run's results.
  if (detail::entry_exists(results_path)) {
    if (auto removed = remove_file(results_path); !removed)
      return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  }

  std::optional<RunSecret> secret;
  Python3ModuleRequest request{.extra_arguments = {}, .stdin_data = {}, .timeout = timeout};
  if (detail::entry_exists(exercise_dir / "velk" / "hmac_writer.py")) {
    // A failed generation is reported as a read error on "/dev/urandom".
    auto generated = RunSecret::generate();
    if (!generated) {
      return std::unexpected(FrameworkError::file_error(
          FileError::file_read("/dev/urandom", std::move(generated.error()))));
    }
    secret = std::move(*generated);
    // The flag and the secret's bytes on standard input go together; the module is then expected
    // to write the HMAC file.
    request.extra_arguments.emplace_back("--wait-for-secret");
    request.stdin_data = std::string(secret->bytes());
  }

  auto output = run_python3_module_with(interpreter, exercise_dir, std::move(request));
  if (!output) {
    // A time-out is returned as a successful `RunResult`, not as an error.
    if (const ChildCommandError* time_out = time_out_of(output.error()))
      return timed_out_run(*time_out);
    return std::unexpected(plugin_error(std::move(output.error())));
  }

  // Decoded once, and used both for the logs and for a missing-results error.
  std::string stdout_text = utf8_lossy(output->stdout);
  std::string stderr_text = utf8_lossy(output->stderr);
  if (log_enabled(kLogTarget, LogLevel::Trace))
    log(LogLevel::Trace, kLogTarget, "stdout: {}", stdout_text);
  if (log_enabled(kLogTarget, LogLevel::Debug))
    log(LogLevel::Debug, kLogTarget, "stderr: {}", stderr_text);

  std::optional<std::string> hmac_text;
  if (secret) {
    // The HMAC file is read before the results file's presence is checked, so when the module
    // wrote neither file, the missing HMAC file is what gets reported.
    auto read = read_results_text_file(exercise_dir / kPythonResultsHmacFileName);
    if (!read) return std::unexpected(FrameworkError::file_error(std::move(read.error())));
    hmac_text = std::move(*read);
  }
  if (!detail::entry_exists(results_path)) {
    return std::unexpected(plugin_error(Python3RunError::missing_test_results(
        results_path, std::move(stdout_text), std::move(stderr_text))));
  }
  auto records = read_python_results(results_path, secret ? &*secret : nullptr, hmac_text);
  if (!records) return std::unexpected(std::move(records.error()));
  RunResult result =
      converted_run(std::move(*records), std::move(stdout_text), std::move(stderr_text));
  // The file is removed only after conversion; a failed removal discards the converted result and
  // returns the error.
  if (auto removed = remove_file(results_path); !removed)
    return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  return result;
}

}  // namespace velk
