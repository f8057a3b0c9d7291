#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/archive_format.h"
#include "framework/framework_error.h"
#include "framework/plugin/student_file_rules.h"
#include "plugins/plugin_dispatch_error.h"
#include "util/walk_dir.h"

namespace velk {

/// The name of the marker that keeps the directory holding it, with all
/// beneath it, out of a submission.
inline constexpr std::string_view kNoSubmitMarker = ".velknosubmit";

/// The exercise directory packed for submission, in memory: its student
/// files by the detected plugin's rules (`archive_student_files`), or with
/// `naive` the whole directory (`archive_whole_project`; `deterministic` is
/// then ignored). Entry names start with the directory's own name. The rules'
/// errors as they are (`PluginNotFound`, `Velk`); a packing error as `Velk`.
/// `threads` as `ArchiveWriteOptions::threads` (0: the default).
std::expected<std::string, PluginDispatchError> build_submission_archive(
    const std::filesystem::path& exercise_dir, ArchiveFormat format, bool deterministic, bool naive,
    unsigned threads = 0);

/// Packs the entries below `root` (itself included) that the rules count as
/// the student's, walking siblings in byte order of their names and leaving
/// out whatever a `.velknosubmit` marker excludes. Walk errors only leave
/// their entries out; the first failing entry ends it with the writer's error.
std::expected<std::string, FrameworkError> archive_student_files(const StudentFileRules& rules,
                                                                 const std::filesystem::path& root,
                                                                 ArchiveFormat format,
                                                                 bool deterministic,
                                                                 unsigned threads = 0);

/// True when the entry is itself named `.velknosubmit` or is a directory
/// (links followed) that directly holds an entry of that name.
[[nodiscard]] bool has_nosubmit_marker(const WalkEntry& entry);

}  // namespace velk
