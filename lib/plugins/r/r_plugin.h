#pragma once

#include <filesystem>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `R` or else `tests/testthat` exists inside the directory.
[[nodiscard]] bool is_r_project(const std::filesystem::path& dir);

/// True when the first component of the relative path is `R`.
[[nodiscard]] bool is_r_student_path(const std::filesystem::path& relative);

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
  /// Not available yet: `RRunError::TestRunNotAvailable`, boxed.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
