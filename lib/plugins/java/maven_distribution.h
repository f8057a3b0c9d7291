#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "plugins/java/java_run_error.h"

namespace velk {

/// The version of the Maven distribution that a build may carry, as its
/// version file holds it (no line end).
inline constexpr std::string_view kCarriedMavenVersion = "3.8.1";

/// The carried Maven distribution (a gzip-compressed tar archive whose
/// entries lie below "apache-maven-3.8.1"), or none when this build was
/// configured without one.
[[nodiscard]] std::optional<std::string_view> carried_maven_archive();

/// The Maven launcher of the distribution in `cache_dir`/"apache-maven",
/// installed from `archive` first unless its "VERSION" file already reads
/// `kCarriedMavenVersion`: a stale distribution and an older
/// "apache-maven-3.6.3" are removed, the archive unpacked into `cache_dir`,
/// its "apache-maven-3.8.1" renamed and the version file written last.
/// `FileError` (`FileRead` of the version file, `DirRemove`, `Rename`, the
/// version file's writes) or `JarWrite` naming `cache_dir` when the archive
/// cannot be unpacked. The launcher's existence is not checked.
std::expected<std::filesystem::path, JavaRunError> install_maven_distribution(
    std::string_view archive, const std::filesystem::path& cache_dir);

}  // namespace velk
