#pragma once

#include <expected>
#include <filesystem>

#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"
#include "framework/velk_project_yml.h"

namespace velk {

/// Which files of one exercise are the student's: the exercise's settings
/// (extra student files, extra exercise files, force-update paths) around
/// one plugin's own rule. Paths are relative to the project directory and
/// compared component by component, "/" and "\" both separators.
class StudentFileRules {
 public:
  /// `plugin` must outlive the rules; the plugins that stand for a kind in
  /// the dispatch live as long as the program.
  StudentFileRules(const ExercisePlugin& plugin, VelkProjectYml settings)
      : plugin_(&plugin), settings_(std::move(settings)) {}

  /// The rules over the directory's ".velkproject.yml" (defaults when it is
  /// missing); the settings error when it cannot be read.
  static std::expected<StudentFileRules, FrameworkError> from_project_dir(
      const ExercisePlugin& plugin, const std::filesystem::path& project_dir);

  [[nodiscard]] const VelkProjectYml& project_settings() const { return settings_; }
  [[nodiscard]] const ExercisePlugin& plugin() const { return *plugin_; }

  /// Never the top-level ".velkproject.yml"; always a path under an extra
  /// student-file entry; otherwise the plugin's rule, unless the path lies
  /// under an extra exercise-file entry.
  [[nodiscard]] bool is_student_file(const std::filesystem::path& relative) const;
  /// The plugin's own rule alone.
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const {
    return plugin_->is_plugin_student_path(relative);
  }
  /// True when the path lies under a `force_update` entry. Never fails.
  [[nodiscard]] std::expected<bool, FrameworkError> is_force_update_path(
      const std::filesystem::path& relative) const;

 private:
  const ExercisePlugin* plugin_;
  VelkProjectYml settings_;
};

}  // namespace velk
