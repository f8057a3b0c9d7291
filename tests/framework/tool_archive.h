#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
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

/// Files with holes below `dir` (GNU tar only looks for holes in a file
/// that has some): "d/few.bin" (two data stretches), "d/many.bin" (90 of
/// them, past the four of an old GNU header and the one block of a 1.0
/// map) and "holes.bin" (nothing but a hole); their contents in that
/// order. Also "plain.txt" holding "plain".
std::tuple<std::string, std::string, std::string> write_sparse_files(
    const std::filesystem::path& dir);

/// The names `write_sparse_files` writes.
inline const std::vector<std::string> kSparseFileNames = {"d/few.bin", "d/many.bin", "holes.bin",
                                                          "plain.txt"};

/// GNU tar's options for each of its sparse formats: old GNU, and PAX 0.0,
/// 0.1 and 1.0; holes found by reading, whatever the file system reports.
inline const std::vector<std::string> kGnuSparseFormats[] = {
    {"--format=gnu", "--sparse", "--hole-detection=raw"},
    {"--format=posix", "--sparse-version=0.0", "--sparse", "--hole-detection=raw"},
    {"--format=posix", "--sparse-version=0.1", "--sparse", "--hole-detection=raw"},
    {"--format=posix", "--sparse-version=1.0", "--sparse", "--hole-detection=raw"},
};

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
