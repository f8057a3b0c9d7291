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
  /// 0 (the default): zip entries are compressed on the calling thread and a
  /// tar+zstd archive on libzstd's worker threads; 1: everything on the
  /// calling thread; more: zip entries, or the zstd stream, compressed on this
  /// many threads. Zip and tar are byte for byte the archive one thread
  /// writes (given the same clock readings); tar+zstd is the same stream for
  /// any number of zstd workers, and holds the same tar as with one thread.
  unsigned threads = 0;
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
