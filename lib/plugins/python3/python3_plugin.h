#pragma once

#include <filesystem>

#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// True when `setup.py`, `requirements.txt`, `test/__init__.py` or
/// `velk/__main__.py` exists inside the directory.
[[nodiscard]] bool is_python3_project(const std::filesystem::path& dir);

/// Compiled files (extension "pyc", or a "__pycache__" component) never
/// are; otherwise paths under `src`, top-level ".py" files, paths below
/// the top level outside `test` and `velk`, and notebooks anywhere.
[[nodiscard]] bool is_python3_student_path(const std::filesystem::path& relative);

/// Python 3 exercises tested with their own `velk` test module. No state.
class Python3Plugin final : public ExercisePlugin {
 public:
  [[nodiscard]] std::string_view plugin_name() const override { return "python3"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_python3_project(dir);
  }
  /// The folder of a "src" folder holding a ".py" file, or of a "setup.py",
  /// "requirements.txt", "test/__init__.py" or "velk/__main__.py"; without
  /// one, the folder of the first notebook, or of a later one whose folder
  /// lies at least two levels higher.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_python3_student_path(relative);
  }
  /// `run_python3_tests`.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;
};

}  // namespace velk
