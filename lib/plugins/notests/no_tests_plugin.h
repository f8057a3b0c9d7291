#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True only when the directory's settings load and say `no-tests` with the
/// flag true; a settings error counts as false.
[[nodiscard]] bool is_no_tests_project(const std::filesystem::path& dir);

/// The point names of the directory's `no-tests` setting, whatever its flag;
/// empty when the settings fail to load or have no such setting.
[[nodiscard]] std::vector<std::string> read_no_tests_points(const std::filesystem::path& dir);

/// A passed run with the one successful test "Default test", worth the
/// exercise's no-tests points, and no logs. Runs nothing; never fails.
[[nodiscard]] RunResult run_no_tests_exercise(const std::filesystem::path& dir);

/// Exercises without tests of their own: every file is the student's and
/// every test run passes. No state.
class NoTestsPlugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "No-Tests"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_no_tests_project(dir);
  }
  /// The folder of a ".velkproject.yml" entry whose `no-tests` flag is true;
  /// an entry that does not read as settings ends the walk with
  /// `YamlDeserialize` naming the entry.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path&) const override {
    return true;
  }
  /// `run_no_tests_exercise`; the time-out has nothing to limit.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
