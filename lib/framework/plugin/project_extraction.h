#pragma once

#include <expected>
#include <filesystem>

#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// Writes the project that the archive holds into `target` with the plugin's
/// rules. The archive's ".velkproject.yml" comes first (through a temporary
/// file) and its settings, read back from `target`, decide the student's
/// files: an existing student file is kept unless it is force-updated, any
/// other file of the archive replaces what stands there. With `clean`, what
/// the archive lacks is then removed, except the student's files.
/// Nothing is written outside `target`: entries that climb out are skipped,
/// and a link inside it is replaced or refused, never written through.
/// Errors: the project-directory search's, `ProjectDirInvalidUtf8`,
/// `FileError`, the settings', the archive's read errors; what was written
/// before an error stays.
std::expected<void, FrameworkError> extract_project(ArchiveReader& archive,
                                                    const std::filesystem::path& target, bool clean,
                                                    const ExercisePlugin& plugin);

}  // namespace velk
