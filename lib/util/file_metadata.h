#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "util/io_error.h"

namespace velk {

/// What a directory entry is. `Symlink` only when links are not followed.
enum class FileKind { File, Dir, Symlink, Other };

/// The few facts about a file-system entry that the library uses.
struct FileMetadata {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
  /// Last write, in whole seconds since 1970-01-01 UTC.
  int64_t mtime_seconds = 0;
  /// Permission bits (rwx for owner, group, others and the special bits).
  uint32_t permissions = 0;

  /// True when nobody may write the entry.
  [[nodiscard]] bool readonly() const { return (permissions & 0222u) == 0; }
};

enum class FollowLinks { No, Yes };

/// The entry's metadata; with `FollowLinks::Yes` a link reports its target.
std::expected<FileMetadata, IoError> file_metadata(const std::filesystem::path& path,
                                                   FollowLinks follow);

}  // namespace velk
