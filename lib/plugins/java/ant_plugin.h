#pragma once

#include <filesystem>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `build.xml` inside the directory is a file, or else when both
/// `test` and `src` are directories.
[[nodiscard]] bool is_ant_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src`.
[[nodiscard]] bool is_ant_student_path(const std::filesystem::path& relative);

/// Java exercises built with Ant. Its test run will own a started Java
/// virtual machine; the kind's rules need none.
class AntPlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "apache-ant"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_ant_project(dir);
  }
  /// A "build.xml" file entry, or directory entries with a "src" and a
  /// "test" component that name the same directory, in either order.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_ant_student_path(relative);
  }
  /// Not available yet: `JavaRunError::TestRunNotAvailable`, boxed.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
