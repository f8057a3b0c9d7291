#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "util/safe_path.h"

// The steps that project extraction and student-file extraction share.
namespace velk::detail {

inline constexpr std::string_view kExtractionLogTarget = "velkit_framework::plugin";

/// The project directory's components followed by ".velkproject.yml", joined
/// with "/". `ProjectDirInvalidUtf8` holding the project directory when the
/// text is not valid UTF-8.
std::expected<std::string, FrameworkError> archive_settings_path(
    const std::filesystem::path& project_dir);

/// Copies the archive's settings file at `settings_path`, when the archive
/// holds one, to ".velkproject.yml" in `target` (created when missing),
/// through a temporary file renamed over it, so the old file stays whole
/// when the copy fails. A failed lookup is no error and copies nothing.
/// `FileError` (`DirCreate`, `TempFile`, `FileWrite`, `Rename`).
std::expected<void, FrameworkError> copy_archive_settings(ArchiveReader& archive,
                                                          std::string_view settings_path,
                                                          const std::filesystem::path& target);

/// The entry's path below the project directory, or none when the entry
/// lies outside it or the rest climbs out (a ".." or a root component).
/// The empty path is the project directory itself.
[[nodiscard]] std::optional<std::filesystem::path> path_below_project_dir(
    const std::filesystem::path& entry_path, const std::filesystem::path& project_dir);

/// `target` joined with `relative`; `target` itself for the empty path.
[[nodiscard]] std::filesystem::path target_path(const std::filesystem::path& target,
                                                const std::filesystem::path& relative);

/// A relative path in one spelling ("/" between its components), so that
/// paths compare component by component.
[[nodiscard]] std::string component_key(const std::filesystem::path& relative);

/// What to do with a regular file that stands where a file is written.
enum class ExistingFile { Truncate, Remove };

/// Writes `content` (an entry's bytes) to `target / relative`, creating missing parents.
/// A directory standing there is removed with its content first, and so is
/// any link or special file (a link is removed, never followed); a regular
/// file is truncated or removed as asked. No write leaves `safe`'s root.
/// The empty relative path (an entry of the project directory itself, of
/// whatever kind) only makes the target when it is missing.
/// `FileError`: `FileCreate` for a path that leads out through a link,
/// `FileRemove`, `DirRemove`, `DirCreate`, `FileWrite`.
std::expected<void, FrameworkError> write_entry_file(ByteReader& content, SafeRoot& safe,
                                                     const std::filesystem::path& relative,
                                                     ExistingFile existing);

/// Creates `target / relative` and its missing parents; a file, link or
/// special file standing there is removed first, a directory stays with its
/// content; the target itself is never replaced. `FileError`: `DirCreate` (a path that leads out
/// through a link too), `FileRemove`.
std::expected<void, FrameworkError> create_entry_dir(SafeRoot& safe,
                                                     const std::filesystem::path& relative);

}  // namespace velk::detail
