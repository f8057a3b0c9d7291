#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "framework/archive_format.h"
#include "framework/framework_error.h"

namespace velk {

struct ArchiveWriteOptions {
  /// More than 1: zip file entries are compressed on this many threads, and a
  /// tar+zstd archive is compressed on a thread of its own while the tree is
  /// read. The archive is byte for byte the one a single thread writes (given
  /// the same clock readings).
  unsigned threads = 1;
  /// The clock of zip entry times; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> now;
};

/// Packs `root` and everything beneath it into an archive in memory; names
/// start with the root's own name, `.velk.lock` entries and their content are
/// left out, links below the root are archived as what they point to (a link
/// to a directory without its content) and dangling ones not at all.
/// Fails with `WalkDir`, `InvalidUtf8`, `FileError`, `ZipError`, `ZipWrite`,
/// `TarWrite` or `ZstdWrite` at the first failing entry.
std::expected<std::string, FrameworkError> archive_whole_project(
    ArchiveFormat format, const std::filesystem::path& root,
    const ArchiveWriteOptions& options = {});

}  // namespace velk
