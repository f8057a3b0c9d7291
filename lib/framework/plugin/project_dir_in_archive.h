#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "framework/archive_reader.h"
#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// The project directory inside the archive by the plugin's test: one pass
/// from the first entry, the first entry that shows a directory wins, then
/// the scan's fallback. The empty path is the archive's root. Errors of the
/// pass end it unchanged; no directory is `NoProjectDirInArchive`.
std::expected<std::filesystem::path, FrameworkError> find_project_dir_in_archive(
    ArchiveReader& archive, const ExercisePlugin& plugin);

/// The components in front of the first component equal to `name`; none
/// when there is no such component or one of those in front is "__MACOSX".
[[nodiscard]] std::optional<std::filesystem::path> path_before_component(
    const std::filesystem::path& path, std::string_view name);

/// The path without its last component, when that component is `name` and
/// no component is "__MACOSX"; otherwise none.
[[nodiscard]] std::optional<std::filesystem::path> parent_of_named_file(
    const std::filesystem::path& path, std::string_view name);

/// The path without its last component (the empty path for a single one);
/// none for a path without components.
[[nodiscard]] std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path);

/// True when some component of the path is "__MACOSX".
[[nodiscard]] bool path_has_macosx_component(const std::filesystem::path& path);

}  // namespace velk
