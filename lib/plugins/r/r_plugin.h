#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `R` or else `tests/testthat` exists inside the directory.
[[nodiscard]] bool is_r_project(const std::filesystem::path& dir);

/// True when the first component of the relative path is `R`.
[[nodiscard]] bool is_r_student_path(const std::filesystem::path& relative);

/// The R runner's result file at the top of the exercise.
inline constexpr std::string_view kRResultsFileName = ".results.json";

/// The expression that "Rscript" "-e" evaluates: load the exercise's test
/// runner package and run the tests.
[[nodiscard]] std::string r_test_expression();

/// Runs the R test runner with "Rscript" in the exercise directory and
/// converts the ".results.json" it writes (removed before the run and after
/// reading). The runner's errors (a time-out and a failed exit among them)
/// come unchanged; `MissingTestResults` and `JsonDeserialize` boxed in `Plugin`.
std::expected<RunResult, FrameworkError> run_r_tests(const std::filesystem::path& exercise_dir,
                                                     std::optional<TestTimeout> timeout);

/// R exercises tested with Rscript. No state.
class RPlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "r"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_r_project(dir);
  }
  /// Any entry with an "R" component gives the directory in front of it;
  /// else one under "tests/testthat" gives the directory holding "tests".
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_r_student_path(relative);
  }
  /// `run_r_tests`.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
