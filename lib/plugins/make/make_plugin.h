#pragma once

#include <filesystem>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `src` inside the directory is a directory and `Makefile` a file.
[[nodiscard]] bool is_make_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src`.
[[nodiscard]] bool is_make_student_path(const std::filesystem::path& relative);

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
  /// Not available yet: `MakeRunError::TestRunNotAvailable`, boxed.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
