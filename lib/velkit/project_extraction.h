#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "framework/archive_format.h"
#include "velkit/facade_error.h"

namespace velk {

/// Unpacks an exercise archive into `target`: with the directory's plugin,
/// else the plugin found in the archive, else every entry as it stands.
/// `naive` skips the plugins altogether.
std::expected<void, FacadeError> extract_compressed_project(std::string archive,
                                                            const std::filesystem::path& target,
                                                            ArchiveFormat format, bool clean,
                                                            bool naive);

/// Writes every file and directory entry of the archive below `target`
/// unchanged. Entries that climb out, and links, are never written. A file
/// named ".velkproject.yml" over `kMaxProjectSettingsBytes` fails the
/// unpacking before it is written.
std::expected<void, FacadeError> extract_archive_naively(std::string archive,
                                                         const std::filesystem::path& target,
                                                         ArchiveFormat format);

}  // namespace velk
