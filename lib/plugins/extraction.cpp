/*
 * Lets callers extract a project, or just its student files, knowing only the plugin kind. Each
 * function looks up the kind's plugin with `exercise_plugin_of` and hands it, with the other
 * arguments unchanged, to the framework's extraction routine.
 */
#include "plugins/extraction.h"

#include "framework/plugin/project_extraction.h"
#include "framework/plugin/student_file_extraction.h"
#include "plugins/plugin_dispatch.h"

namespace velk {

std::expected<void, FrameworkError> extract_project_with_plugin(PluginKind kind,
                                                                ArchiveReader& archive,
                                                                const std::filesystem::path& target,
                                                                bool clean) {
  return extract_project(archive, target, clean, exercise_plugin_of(kind));
}

std::expected<void, FrameworkError> extract_student_files_with_plugin(
    PluginKind kind, std::string compressed_project, ArchiveFormat format,
    const std::filesystem::path& target) {
  // The archive bytes are moved through, not copied.
  return extract_student_files(std::move(compressed_project), format, target,
                               exercise_plugin_of(kind));
}

}  // namespace velk
