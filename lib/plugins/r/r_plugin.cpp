/*
 * R exercise plugin: recognises R projects, finds project directories among archive entries, marks
 * student files and runs tests with Rscript. `run_r_tests` removes any old results file and runs
 * `Rscript -e` with the runner expression in the exercise directory, with or without a time-out.
 * It then requires the results file, decodes it, removes it and converts it. Each failure on that
 * path stops the run with its own error.
 */
#include "plugins/r/r_plugin.h"

#include <fmt/format.h>

#include "framework/child_command.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/results_file.h"
#include "plugins/file_checks.h"
#include "plugins/r/r_run_error.h"
#include "plugins/r/r_run_result.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_r::plugin";

class RProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry&) override {
    // Example: "ex1/R/main.R" gives "ex1"; the "R" rule is tried first.
    if (auto dir = path_before_component(path, "R")) return dir;
    if (auto testthat_parent = path_before_component(path, "testthat")) {
      // Example: "ex1/tests/testthat/test_a.R" gives "ex1/tests" and then "ex1". A "testthat" not
      // under "tests" gives nothing.
      if (path_file_name(*testthat_parent) == "tests") return path_parent(*testthat_parent);
    }
    return std::nullopt;
  }
};

}  // namespace

bool is_r_project(const std::filesystem::path& dir) {
  // Either directory is enough.
  return detail::entry_exists(dir / "R") || detail::entry_exists(dir / "tests" / "testthat");
}

bool is_r_student_path(const std::filesystem::path& relative) {
  // Only the first component counts: "R/a.R" is a student path, "src/R/a.R" is not.
  const auto components = path_components(relative);
  return !components.empty() && components[0] == "R";
}

std::unique_ptr<ProjectDirScan> RPlugin::new_project_dir_scan() const {
  return std::make_unique<RProjectDirScan>();
}

std::string r_test_expression() {
  constexpr std::string_view kExpression = "library('velkRtestrunner');run_tests()";
#ifdef _WIN32
  // The quotes keep the expression one word through the command line that
  // Windows builds from the arguments.
  return fmt::format("\"{}\"", kExpression);
#else
  // Arguments reach the child unchanged here: quotes would make R evaluate a
  // string literal and run nothing.
  return std::string(kExpression);
#endif
}

std::expected<RunResult, FrameworkError> run_r_tests(const std::filesystem::path& exercise_dir,
                                                     std::optional<TestTimeout> timeout) {
  const auto results_path = exercise_dir / kRResultsFileName;
  // A file left by an earlier run must never pass for this run's results.
  if (detail::entry_exists(results_path)) {
    // A failed removal stops the run before Rscript starts.
    if (auto removed = remove_file(results_path); !removed)
      return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  }

  ChildCommand command = ChildCommand::piped("Rscript").with([&](ProcessSpec spec) {
    spec.arg("-e");
    spec.arg(r_test_expression());
    spec.current_dir(exercise_dir);
    return spec;
  });
  // Run errors, time-out and failed exit included, pass through unchanged.
  auto output = timeout ? std::move(command).run_checked_with_timeout(timeout->duration())
                        : std::move(command).run_checked();
  if (!output) return std::unexpected(std::move(output.error()));

  // Output is decoded lossily, so invalid bytes cannot fail the run.
  std::string stdout_text = utf8_lossy(output->stdout);
  std::string stderr_text = utf8_lossy(output->stderr);
  log(LogLevel::Trace, kLogTarget, "stdout: {}", stdout_text);
  log(LogLevel::Debug, kLogTarget, "stderr: {}", stderr_text);

  // Rscript can exit cleanly without writing results; its output is kept for the error.
  if (!detail::entry_exists(results_path)) {
    return std::unexpected(FrameworkError::plugin(RRunError::missing_test_results(
        results_path, std::move(stdout_text), std::move(stderr_text))));
  }
  auto file = ResultsFile::open(results_path);
  if (!file) {
    return std::unexpected(
        FrameworkError::file_error(FileError::file_open(results_path, std::move(file.error()))));
  }
  // Decoded within the default size limit.
  auto decoded = read_r_run_result(*file);
  if (!decoded) {
    // Read again only for a log that is on, and within the same limit.
    if (log_enabled(kLogTarget, LogLevel::Error)) {
      if (auto text = read_results_file(results_path))
        log(LogLevel::Error, kLogTarget, "Failed to deserialize json {}", *text);
    }
    return std::unexpected(FrameworkError::plugin(
        RRunError::json_deserialize(results_path, std::move(decoded.error()))));
  }
  // Removed only after a successful decode; a file that fails to decode is left in place.
  if (auto removed = remove_file(results_path); !removed)
    return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  return convert_r_run_result(std::move(*decoded));
}

std::expected<RunResult, FrameworkError> RPlugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_r_tests(exercise_dir, timeout);
}

}  // namespace velk
