#pragma once

// What the file and directory locks need of the operating system. The lock
// types above it hold the protocol (logging, waiting, warnings); this layer
// only opens, locks and removes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/file_error.h"
#include "util/io_error.h"

namespace velk::platform {

/// An open file that a lock is held through; closed quietly when dropped.
class LockableFile {
 public:
  LockableFile() = default;
  explicit LockableFile(int native) : native_(native) {}
  ~LockableFile() { close(); }
  LockableFile(LockableFile&& other) noexcept : native_(other.native_) { other.native_ = -1; }
  LockableFile& operator=(LockableFile&& other) noexcept;
  LockableFile(const LockableFile&) = delete;
  LockableFile& operator=(const LockableFile&) = delete;

  [[nodiscard]] bool is_open() const { return native_ >= 0; }
  [[nodiscard]] int native() const { return native_; }
  /// Closes the file; a failure is ignored. Closing drops every lock held through it.
  void close();

 private:
  int native_ = -1;
};

/// Opens an existing regular file for reading. Like every open of this layer
/// it follows no link and never waits: a link, FIFO or device at the path
/// fails (`open_regular_file`).
std::expected<LockableFile, IoError> open_for_reading(const std::filesystem::path& path);

/// Opens the regular file for writing, creating it when missing and keeping what it holds.
std::expected<LockableFile, IoError> open_for_writing(const std::filesystem::path& path);

/// Takes the exclusive lock of the file through this open file, waiting while
/// any other open file of it (in this process or another) holds the lock.
std::expected<void, IoError> lock_exclusive(const LockableFile& file);

/// Releases the lock taken through this open file; a failure is ignored.
void unlock(const LockableFile& file);

/// Empties the file and moves its position to the start.
std::expected<void, IoError> truncate(const LockableFile& file);

/// Reads from the current position to the end.
std::expected<std::string, IoError> read_to_end(const LockableFile& file);

/// Writes every byte, repeating interrupted writes; a write that accepts
/// nothing fails with "failed to write whole buffer".
std::expected<void, IoError> write_all(const LockableFile& file, std::string_view bytes);

/// Lets only the file's owner read and write it.
std::expected<void, IoError> restrict_to_owner(const LockableFile& file);

/// One attempt at the lock file of a directory lock. Empty when another
/// holder has it. `FileCreate` when the lock file cannot be created or opened
/// (or is no regular file), `FdLock` when the lock call itself fails.
std::expected<std::optional<LockableFile>, FileError> try_lock_dir_file(
    const std::filesystem::path& lock_file);

/// Gives up a directory lock: removes the lock file while it is still held,
/// then closes it. Failures are ignored.
void release_dir_lock_file(LockableFile file, const std::filesystem::path& lock_file);

}  // namespace velk::platform
