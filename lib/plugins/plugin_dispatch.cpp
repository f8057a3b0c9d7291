/*
 * Maps each plugin kind to its plugin, picks a kind for a directory or archive, and builds plugins
 * that can run tests. Detection and the rule lookups share one const plugin per kind. Only
 * `create_language_plugin` builds fresh plugins, and for Maven and Ant it also starts a Java
 * machine that the instance then holds. Both detections stop at the first kind in
 * `kDetectionOrder` that accepts, so that order decides between plugins that would both match.
 */
#include "plugins/plugin_dispatch.h"

#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/test_run_wrapper.h"
#include "framework/velk_project_yml.h"
#include "plugins/java/java_run_error.h"
#include "plugins/java/jvm_context.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_plugins";

// Built at static initialisation and shared by every query; none of them is moved into a
// `PluginInstance`.
const CSharpPlugin kCSharp;
const MakePlugin kMake;
const MavenPlugin kMaven;
const NoTestsPlugin kNoTests;
const Python3Plugin kPython3;
const RPlugin kR;
const AntPlugin kAnt;

}  // namespace

const ExercisePlugin& exercise_plugin_of(PluginKind kind) {
  switch (kind) {
    case PluginKind::CSharp:
      return kCSharp;
    case PluginKind::Make:
      return kMake;
    case PluginKind::Maven:
      return kMaven;
    case PluginKind::NoTests:
      return kNoTests;
    case PluginKind::Python3:
      return kPython3;
    case PluginKind::R:
      return kR;
    case PluginKind::Ant:
      return kAnt;
  }
  // Reached only for a value outside the enumerators, such as a cast integer; it falls back to
  // No-Tests so the function still returns a plugin.
  return kNoTests;
}

std::string_view plugin_kind_name(PluginKind kind) {
  return exercise_plugin_of(kind).plugin_name();
}

std::expected<PluginKind, PluginDispatchError> detect_language_plugin(
    const std::filesystem::path& dir) {
  for (const PluginKind kind : kDetectionOrder) {
    if (exercise_plugin_of(kind).is_project_dir(dir)) {
      log(LogLevel::Info, kLogTarget, "Detected project at {} as {}", display_path(dir),
          plugin_kind_name(kind));
      return kind;
    }
  }
  // No-Tests says no to settings it cannot read; those settings are then
  // the likeliest reason that nothing matched, and are named.
  if (auto settings = read_project_settings(dir); !settings)
    return std::unexpected(PluginDispatchError::plugin_not_found(dir, std::move(settings.error())));
  // Settings that read without error leave the error with no cause.
  return std::unexpected(PluginDispatchError::plugin_not_found(dir));
}

std::expected<PluginKind, PluginDispatchError> detect_language_plugin_in_archive(
    ArchiveReader& archive) {
  for (const PluginKind kind : kDetectionOrder) {
    // The search's result is tested only for truth, so a failed search moves on to the next kind.
    if (find_project_dir_in_archive(archive, exercise_plugin_of(kind))) {
      log(LogLevel::Info, kLogTarget, "Detected project in archive as {}", plugin_kind_name(kind));
      return kind;
    }
  }
  return std::unexpected(PluginDispatchError::plugin_not_found_in_archive());
}

std::expected<PluginInstance, PluginDispatchError> create_language_plugin(
    const std::filesystem::path& dir) {
  // Detection runs on the shared plugins first, so no fresh plugin is built and no Java machine is
  // started for a directory that matches nothing.
  auto kind = detect_language_plugin(dir);
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case PluginKind::CSharp:
      return PluginInstance(CSharpPlugin());
    case PluginKind::Make:
      return PluginInstance(MakePlugin());
    case PluginKind::NoTests:
      return PluginInstance(NoTestsPlugin());
    case PluginKind::Python3:
      return PluginInstance(Python3Plugin());
    case PluginKind::R:
      return PluginInstance(RPlugin());
    case PluginKind::Maven: {
      // When the start fails no instance is made; on success the machine is moved into the plugin.
      auto jvm = start_java_plugin();
      if (!jvm)
        return std::unexpected(PluginDispatchError::velk(wrap_java_error(std::move(jvm.error()))));
      return PluginInstance(MavenPlugin(std::move(*jvm)));
    }
    case PluginKind::Ant: {
      auto jvm = start_java_plugin();
      if (!jvm)
        return std::unexpected(PluginDispatchError::velk(wrap_java_error(std::move(jvm.error()))));
      return PluginInstance(AntPlugin(std::move(*jvm)));
    }
  }
  // Reached only for a kind outside the enumerators, reported as an unmatched directory.
  return std::unexpected(PluginDispatchError::plugin_not_found(dir));
}

std::expected<RunResult, FrameworkError> run_plugin_tests(PluginInstance& instance,
                                                          const std::filesystem::path& dir) {
  return run_exercise_tests(instance.plugin(), dir);
}

std::expected<PackagingPaths, FrameworkError> collect_packaging_paths_with_plugin(
    PluginKind kind, const std::filesystem::path& dir) {
  return collect_packaging_paths(dir, exercise_plugin_of(kind));
}

std::expected<StudentFileRules, PluginDispatchError> select_student_file_rules(
    const std::filesystem::path& dir) {
  auto kind = detect_language_plugin(dir);
  if (!kind) return std::unexpected(std::move(kind.error()));
  // The settings are loaded separately from detection, so a settings error can still follow a
  // successful detection.
  auto settings = load_project_settings(dir);
  if (!settings) return std::unexpected(PluginDispatchError::velk(std::move(settings.error())));
  return StudentFileRules(exercise_plugin_of(*kind), std::move(*settings));
}

}  // namespace velk
