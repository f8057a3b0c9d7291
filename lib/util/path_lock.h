#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "util/clock.h"
#include "util/file_error.h"
#include "util/platform_lock.h"

namespace velk {

/// The lock file that a directory lock keeps inside the directory.
inline constexpr std::string_view kDirLockFileName = ".velk.lock";

/// The clock and the sleep of a directory lock's waiting, replaceable so
/// that tests pass the warning times in virtual time.
struct LockRetryClock {
  std::function<MonotonicInstant()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  /// The monotonic clock and a real sleep.
  static LockRetryClock system();
};

class PathLockGuard;

/// A cross-process lock of a path: a file is locked through its own exclusive
/// lock, a directory through the lock file `.velk.lock` inside it, which
/// exists only while the lock is held. Neither moves nor copies, so a guard
/// can point back at it.
class PathLock {
 public:
  explicit PathLock(std::filesystem::path path, LockRetryClock clock = LockRetryClock::system())
      : path_(std::move(path)), clock_(std::move(clock)) {}
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;

  /// Waits without limit until the lock is held. A directory's lock file is
  /// retried every 500 ms, with a warning after 30 s and then every 10 s.
  /// `FileOpen` (file), `FileCreate` naming the lock file (directory),
  /// `FdLock` when the lock call fails, `InvalidLockPath` for anything else.
  std::expected<PathLockGuard, FileError> lock();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class PathLockGuard;

  std::expected<PathLockGuard, FileError> lock_file();
  std::expected<PathLockGuard, FileError> lock_dir();

  std::filesystem::path path_;
  LockRetryClock clock_;
  // The locked file's handle; kept after a release until the next lock or
  // the end of the PathLock, so the file can be deleted while it is held.
  platform::LockableFile file_;
};

/// A held `PathLock`; released when dropped. Must not outlive its `PathLock`.
class PathLockGuard {
 public:
  enum class Kind { File, Directory };

  PathLockGuard(PathLockGuard&& other) noexcept;
  PathLockGuard& operator=(PathLockGuard&& other) noexcept;
  PathLockGuard(const PathLockGuard&) = delete;
  PathLockGuard& operator=(const PathLockGuard&) = delete;
  ~PathLockGuard() { release(); }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The locked file, or the lock file of a locked directory.
  [[nodiscard]] const std::filesystem::path& path() const;

 private:
  friend class PathLock;
  explicit PathLockGuard(PathLock* owner) : kind_(Kind::File), held_(true), owner_(owner) {}
  PathLockGuard(platform::LockableFile lock_file, std::filesystem::path lock_file_path)
      : kind_(Kind::Directory),
        held_(true),
        lock_file_(std::move(lock_file)),
        lock_file_path_(std::move(lock_file_path)) {}
  void release();

  Kind kind_;
  bool held_;                         // false once released or moved from
  PathLock* owner_ = nullptr;         // file kind: its handle and path
  platform::LockableFile lock_file_;  // directory kind
  std::filesystem::path lock_file_path_;
};

}  // namespace velk
