#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "framework/plugin/run_result.h"
#include "framework/plugin/test_timeout.h"

namespace velk {

/// One plugin's test of archive entries during one walk of an archive, with
/// whatever it remembers between entries. Made fresh for every walk.
class ProjectDirScan {
 public:
  virtual ~ProjectDirScan() = default;

  /// The project directory that the entry at `path` (its `ArchiveEntry::path`)
  /// shows, none, or an error that ends the walk. May read the entry's bytes.
  virtual std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) = 0;

  /// The answer when no entry showed a project directory; none by default.
  [[nodiscard]] virtual std::optional<std::filesystem::path> fallback() const {
    return std::nullopt;
  }

 protected:
  ProjectDirScan() = default;
  ProjectDirScan(const ProjectDirScan&) = default;
  ProjectDirScan& operator=(const ProjectDirScan&) = default;
};

/// A language plugin: what differs between languages. Everything else (the
/// student-file policy, the project directory in an archive, extraction,
/// the packaging walk, the timed test wrapper) is written once against this.
///
/// The const operations depend on the kind of plugin alone and never need a
/// started plugin; only `run_timed_tests` does, which is why it is not const:
/// the plugin objects that stand for a kind are const and cannot run tests.
class ExercisePlugin {
 public:
  virtual ~ExercisePlugin() = default;

  /// The fixed printed name, such as "make" or "apache-ant".
  [[nodiscard]] virtual std::string_view plugin_name() const = 0;
  /// True when the directory holds an exercise of this plugin. Never fails:
  /// anything that cannot be read counts as a no.
  [[nodiscard]] virtual bool is_project_dir(const std::filesystem::path& dir) const = 0;
  /// An empty scan state for one walk of `find_project_dir_in_archive`.
  [[nodiscard]] virtual std::unique_ptr<ProjectDirScan> new_project_dir_scan() const = 0;
  /// The plugin's own student-file rule on a path relative to the project
  /// directory; looks at the path alone.
  [[nodiscard]] virtual bool is_plugin_student_path(
      const std::filesystem::path& relative) const = 0;

  /// Runs the exercise's tests under the optional time-out. A failing test
  /// is part of the result; the plugin's own errors come boxed in
  /// `FrameworkError::Plugin`.
  virtual std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) = 0;

 protected:
  ExercisePlugin() = default;
  ExercisePlugin(const ExercisePlugin&) = default;
  ExercisePlugin(ExercisePlugin&&) = default;
  ExercisePlugin& operator=(const ExercisePlugin&) = default;
  ExercisePlugin& operator=(ExercisePlugin&&) = default;
};

}  // namespace velk
