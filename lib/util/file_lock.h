#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/file_error.h"
#include "util/platform_lock.h"

namespace velk {

class FileLockGuard;

/// An open settings or token file, to be locked exclusively before it is read
/// or rewritten. The lock is advisory and cross-process: another `FileLock` of
/// the same file, in this process or another, waits while it is held.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  /// Logs "unlocking file" and closes the file.
  ~FileLock();

  /// Waits without limit for the exclusive lock. `FdLock` when the lock call
  /// fails. The first lock of a file from `create_file_lock` empties it once
  /// held (`FileCreate` when that fails, the lock given up again).
  std::expected<FileLockGuard, FileError> lock();

  /// Lets only the file's owner read and write it (for secrets).
  std::expected<void, IoError> restrict_to_owner();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend std::expected<FileLock, FileError> open_file_lock(const std::filesystem::path& path);
  friend std::expected<FileLock, FileError> create_file_lock(const std::filesystem::path& path);
  friend class FileLockGuard;

  FileLock(std::filesystem::path path, platform::LockableFile file, bool truncate_on_lock)
      : path_(std::move(path)), file_(std::move(file)), truncate_on_lock_(truncate_on_lock) {}

  std::filesystem::path path_;
  platform::LockableFile file_;
  bool truncate_on_lock_;
};

/// The held lock of a `FileLock`, released (failures ignored) when dropped.
/// Must not outlive its `FileLock`.
class FileLockGuard {
 public:
  FileLockGuard(FileLockGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  FileLockGuard& operator=(FileLockGuard&& other) noexcept;
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;
  ~FileLockGuard() { release(); }

  /// Reads the file from its position to the end. `FileRead` with the path.
  std::expected<std::string, FileError> read_all();
  /// Writes every byte at the file's position. `FileWrite` with the path.
  std::expected<void, FileError> write_all(std::string_view bytes);

 private:
  friend class FileLock;
  explicit FileLockGuard(FileLock* lock) : lock_(lock) {}
  void release();

  FileLock* lock_;
};

/// Opens an existing file for reading, to be locked. `FileOpen` when it
/// cannot be opened, also when the path is a link or no regular file (a FIFO
/// there never makes it wait); nothing is created.
std::expected<FileLock, FileError> open_file_lock(const std::filesystem::path& path);

/// Opens the file for writing, creating it and its missing parent directories;
/// its content stays until the first `lock()` empties it, so a reader holding
/// the lock never sees it cut short. `DirCreate` naming the parent,
/// `FileCreate` (also for a link, which is never written through, and for
/// anything but a regular file).
std::expected<FileLock, FileError> create_file_lock(const std::filesystem::path& path);

}  // namespace velk
