#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "framework/child_command.h"
#include "framework/plugin/exercise_plugin.h"
#include "plugins/make/make_run_error.h"
#include "plugins/make/valgrind_log.h"

namespace velk {

/// The files the exercise's test runner writes into its `test` directory.
inline constexpr std::string_view kMakeTestResultsFile = "velk_test_results.xml";
inline constexpr std::string_view kMakeAvailablePointsFile = "velk_available_points.txt";
inline constexpr std::string_view kValgrindLogFile = "valgrind.log";

/// The 120 characters appended to the message of a passed test whose
/// process valgrind found errors in.
inline constexpr std::string_view kValgrindFailureSuffix =
    " - Failed due to errors in valgrind log; see log below. Try submitting to server, some leaks "
    "might be platform dependent";

/// True when `src` inside the directory is a directory and `Makefile` a file.
[[nodiscard]] bool is_make_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src`.
[[nodiscard]] bool is_make_student_path(const std::filesystem::path& relative);

/// Runs make with the target "run-test-with-valgrind" (`with_valgrind`) or
/// "run-test" in the exercise directory, without a time-out. A status other
/// than Exited(0) is `RunningTestsWithValgrind` or `RunningTests` with the
/// decoded standard error; a make that cannot be run is `Velk`.
std::expected<ChildOutput, MakeRunError> run_test_target(const std::filesystem::path& exercise_dir,
                                                         bool with_valgrind);

/// Runs make with the target "clean". Only a make that cannot be run is an
/// error; a failing target is a warning in the log.
std::expected<void, FrameworkError> clean_make_project(const std::filesystem::path& exercise_dir);

/// Builds with the target "test" (a failing build is `CompilationFailed`
/// with the build's logs), runs the tests under valgrind or else without,
/// and reads the runner's points file, XML results and valgrind log. The
/// time-out is not used. Errors come boxed in `Plugin`, except a clean
/// target that cannot be run and XML results that cannot be read.
std::expected<RunResult, FrameworkError> run_make_tests(const std::filesystem::path& exercise_dir,
                                                        std::optional<TestTimeout> timeout);

/// One make call: the exercise directory and the one target; the child's
/// output whatever its status, or the runner's error.
using MakeCommand = std::function<std::expected<ChildOutput, FrameworkError>(
    const std::filesystem::path& exercise_dir, std::string_view target)>;

/// `run_make_tests` with every make call made through `make`, the seam
/// where tests force the runner's start failures.
std::expected<RunResult, FrameworkError> run_make_tests_with(
    const MakeCommand& make, const std::filesystem::path& exercise_dir);

/// Sets the status to `TestsFailed` and pairs the i-th test with the i-th
/// process of the log: a process with errors adds its lines to the test's
/// exception lines, and to a passed test's message `kValgrindFailureSuffix`.
/// No test's verdict changes.
void merge_valgrind_log(RunResult& result, ValgrindLog log);

/// C exercises built and tested with make. No state.
class MakePlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "make"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_make_project(dir);
  }
  /// A "Makefile" file entry and a directory entry with a "src" component
  /// that name the same directory, in either order.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_make_student_path(relative);
  }
  /// `run_make_tests`.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override {
    return run_make_tests(exercise_dir, timeout);
  }
};

}  // namespace velk
