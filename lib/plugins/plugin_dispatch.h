#pragma once

#include <expected>
#include <filesystem>

#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"
#include "framework/plugin/packaging_walk.h"
#include "framework/plugin/student_file_rules.h"
#include "plugins/plugin_dispatch_error.h"
#include "plugins/plugin_instance.h"
#include "plugins/plugin_kind.h"

namespace velk {

/// The plugin that stands for a kind: its rules, archive test and name. It
/// lives as long as the program, is const and so cannot run tests; nothing
/// behind it is ever started.
[[nodiscard]] const ExercisePlugin& exercise_plugin_of(PluginKind kind);

/// The printed name of the kind's plugin, such as "apache-maven".
[[nodiscard]] std::string_view plugin_kind_name(PluginKind kind);

/// The first plugin in `kDetectionOrder` whose project test accepts the
/// directory; `PluginNotFound` naming it when none does, caused by the
/// directory's settings error when its settings file cannot be read.
std::expected<PluginKind, PluginDispatchError> detect_language_plugin(
    const std::filesystem::path& dir);

/// The first plugin in `kDetectionOrder` that finds a project directory in
/// the archive; any error of a plugin's search counts as no.
/// `PluginNotFoundInArchive` when none does.
std::expected<PluginKind, PluginDispatchError> detect_language_plugin_in_archive(
    ArchiveReader& archive);

/// The plugin of the detected kind, built for a test run. The Java kinds
/// start their Java machine here; when it cannot start, `Velk` holds the
/// Java error.
std::expected<PluginInstance, PluginDispatchError> create_language_plugin(
    const std::filesystem::path& dir);

/// `run_exercise_tests` with the instance's plugin; its result unchanged.
std::expected<RunResult, FrameworkError> run_plugin_tests(PluginInstance& instance,
                                                          const std::filesystem::path& dir);

/// `collect_packaging_paths` with the kind's plugin; no detection, nothing started.
std::expected<PackagingPaths, FrameworkError> collect_packaging_paths_with_plugin(
    PluginKind kind, const std::filesystem::path& dir);

/// The detected plugin's rules over the directory's settings:
/// `PluginNotFound` before the settings are read, a settings error as `Velk`.
std::expected<StudentFileRules, PluginDispatchError> select_student_file_rules(
    const std::filesystem::path& dir);

}  // namespace velk
