/*
 * Runs one Java test run through a JavaFlavour: build, and only after a successful build run the
 * flavour's test runner, read the results file it names, then delete that file. Errors from the
 * build step and the runner pass through unchanged. A results file that cannot be opened becomes a
 * FileError, one that cannot be decoded becomes a Json error, and run_java_tests boxes every
 * JavaRunError into a FrameworkError. The logs of a result come from the last child process that
 * ran: the build's when it failed, else the test command's.
 */
#include "plugins/java/java_test_run.h"

#include "framework/plugin/results_file.h"
#include "plugins/java/test_case.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_java::java_plugin";

// Decoded lossily, so output holding invalid UTF-8 still becomes logs rather than an error.
std::unordered_map<std::string, std::string> output_logs(const ChildOutput& output) {
  return {{"stdout", utf8_lossy(output.stdout)}, {"stderr", utf8_lossy(output.stderr)}};
}

std::expected<RunResult, JavaRunError> read_results(const std::filesystem::path& results_path,
                                                    const ChildOutput& output) {
  auto file = ResultsFile::open(results_path);
  if (!file) {
    return std::unexpected(
        JavaRunError::file_error(FileError::file_open(results_path, std::move(file.error()))));
  }
  auto result = java::read_run_result(*file);
  if (!result) return std::unexpected(JavaRunError::json(results_path, std::move(result.error())));
  // The logs are set here from the test command's output, not taken from the results file.
  result->logs = output_logs(output);
  return std::move(*result);
}

std::expected<RunResult, JavaRunError> run(JavaFlavour& flavour,
                                           const std::filesystem::path& project,
                                           std::optional<TestTimeout> timeout) {
  log(LogLevel::Info, kLogTarget, "running tests for project at {}", display_path(project));
  auto build = flavour.build(project);
  if (!build) return std::unexpected(std::move(build.error()));
  // A failed build is a result, not an error: the tests are not run, so no results file exists to
  // read or remove.
  if (!build->status.success()) {
    return RunResult{
        .status = RunOutcome::CompilationFailed, .test_results = {}, .logs = output_logs(*build)};
  }

  auto tests = flavour.run_test_runner(project, timeout);
  if (!tests) return std::unexpected(std::move(tests.error()));
  auto& [results_path, output] = *tests;
  // The file is read before it is removed, and this outcome is returned only after the removal
  // attempt.
  auto result = read_results(results_path, output);
  // A results file must never outlive its run, or a later run that writes
  // none would read this one's verdicts. Failing to remove it only warns.
  if (auto removed = remove_file(results_path); !removed) {
    log(LogLevel::Warn, kLogTarget, "Failed to remove test results file: {}",
        removed.error().message());
  }
  return result;
}

}  // namespace

std::expected<RunResult, FrameworkError> run_java_tests(JavaFlavour& flavour,
                                                        const std::filesystem::path& project,
                                                        std::optional<TestTimeout> timeout) {
  auto result = run(flavour, project, timeout);
  if (!result) return std::unexpected(wrap_java_error(std::move(result.error())));
  return std::move(*result);
}

}  // namespace velk
