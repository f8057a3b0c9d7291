/*
 * Decides whether a project-relative path belongs to the student. It combines the plugin's own
 * rule with the settings' extra student-file, extra exercise-file and force-update entries, each
 * matched through path_lies_under.
 */
#include "framework/plugin/student_file_rules.h"

#include <algorithm>

#include "util/path_components.h"

namespace velk {

namespace {

bool lies_under_any(const std::filesystem::path& path,
                    const std::vector<std::filesystem::path>& entries) {
  return std::ranges::any_of(entries,
                             [&](const auto& entry) { return path_lies_under(path, entry); });
}

bool is_top_level_settings_file(const std::filesystem::path& path) {
  const auto components = path_components(path);
  // Only a one-component path can be the top-level settings file; the same name in a subdirectory
  // is judged like any other file.
  return components.size() == 1 && components[0] == kProjectSettingsFileName;
}

}  // namespace

std::expected<StudentFileRules, FrameworkError> StudentFileRules::from_project_dir(
    const ExercisePlugin& plugin, const std::filesystem::path& project_dir) {
  auto settings = load_project_settings(project_dir);
  if (!settings) return std::unexpected(std::move(settings.error()));
  return StudentFileRules(plugin, std::move(*settings));
}

bool StudentFileRules::is_student_file(const std::filesystem::path& relative) const {
  if (is_top_level_settings_file(relative)) return false;
  // Extra student-file entries win over both the plugin's rule and the extra exercise-file
  // entries.
  if (lies_under_any(relative, settings_.extra_student_files)) return true;
  // An extra exercise-file entry only takes back what the plugin granted.
  return plugin_->is_plugin_student_path(relative) &&
         !lies_under_any(relative, settings_.extra_exercise_files);
}

std::expected<bool, FrameworkError> StudentFileRules::is_force_update_path(
    const std::filesystem::path& relative) const {
  return lies_under_any(relative, settings_.force_update);
}

}  // namespace velk
