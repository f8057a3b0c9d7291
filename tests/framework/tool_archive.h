#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/archive_format.h"

namespace velk::testing {

/// One entry of an archive that python's tarfile or zipfile writes.
struct ToolEntry {
  /// An executable file has mode 0755, any other file 0644.
  enum class Type { File, Executable, Dir, Symlink, Hardlink };
  std::string name;
  std::string content = {};  // the link's target for the two links
  Type type = Type::File;
};

/// A GNU tar written by python's tarfile, names exactly as given.
std::string python_tar(const std::vector<ToolEntry>& entries);

/// A zip written by python's zipfile, names exactly as given (backslashes
/// too); a link is stored with the unix mode of a symbolic link.
std::string python_zip(const std::vector<ToolEntry>& entries);

/// The bytes as one gzip member, as zlib writes it.
std::string gzip_compress(std::string_view bytes);

/// The entries as `format`: zip by python's zipfile, tar by its tarfile,
/// tar+zstd as that tar compressed by our encoder.
std::string python_archive(ArchiveFormat format, const std::vector<ToolEntry>& entries);

/// Whether GNU tar is on PATH to write and read archives for comparison.
bool gnu_tar_available();

/// The archive GNU tar writes of `names` below `dir`, with the options
/// given (such as "--format=posix", "--sparse").
std::string gnu_tar_create(const std::filesystem::path& dir,
                           const std::vector<std::string>& options,
                           const std::vector<std::string>& names);

/// Unpacks the tar archive into `dir` (created) with GNU tar; its messages
/// when it fails.
std::string gnu_tar_extract(std::string_view archive, const std::filesystem::path& dir);

}  // namespace velk::testing
