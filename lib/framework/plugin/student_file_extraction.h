#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/archive_format.h"
#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// Writes the student's files of the archive held in `compressed_project`
/// into `target`, replacing whatever stands at each path written and
/// touching nothing else. The archive's ".velkproject.yml" is copied first
/// (through a temporary file) and its settings, read back from `target`,
/// decide the student's files. A regular-file entry becomes a file, every
/// other entry a directory. Nothing is written outside `target`: entries
/// that climb out are skipped, a link inside it is replaced or refused,
/// never written through. Errors: opening the archive, the project-directory
/// search's, `ProjectDirInvalidUtf8`, `FileError`, the settings', the
/// archive's read errors; what was written before an error stays.
std::expected<void, FrameworkError> extract_student_files(std::string compressed_project,
                                                          ArchiveFormat format,
                                                          const std::filesystem::path& target,
                                                          const ExercisePlugin& plugin);

}  // namespace velk
