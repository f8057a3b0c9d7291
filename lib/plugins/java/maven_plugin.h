#pragma once

#include <filesystem>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `pom.xml` exists inside the directory (a file or a directory).
[[nodiscard]] bool is_maven_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src/main`.
[[nodiscard]] bool is_maven_student_path(const std::filesystem::path& relative);

/// Java exercises built with Maven. Its test run will own a started Java
/// virtual machine; the kind's rules need none.
class MavenPlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "apache-maven"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_maven_project(dir);
  }
  /// The directory of the first "pom.xml" file entry.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_maven_student_path(relative);
  }
  /// Not available yet: `JavaRunError::TestRunNotAvailable`, boxed.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
