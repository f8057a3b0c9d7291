/*
 * Implements the cross-process path lock. lock() checks the path's type and then either takes an
 * exclusive lock through an open handle of a regular file, or polls for a lock file inside a
 * directory. A held lock is a PathLockGuard that records which of the two ways was used and undoes
 * it in release(), which runs on destruction and before a move assignment overwrites the guard. A
 * file guard reaches the handle stored in its PathLock through owner_, while a directory guard
 * owns its lock file's handle and path.
 */
#include "util/path_lock.h"

#include <system_error>
#include <thread>
#include <utility>

#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kTarget = "velkit_util::file_util::lock_windows";

constexpr auto kRetryInterval = std::chrono::milliseconds(500);
constexpr auto kFirstWarningAfter = std::chrono::seconds(30);
constexpr auto kWarningInterval = std::chrono::seconds(10);

void warn_still_waiting(const std::filesystem::path& lock_file,
                        std::chrono::steady_clock::duration waited) {
  log(LogLevel::Warn, kTarget,
      "The program has been waiting for lock file {} to be deleted for {} seconds,\n"
      "                                    "
      "the lock file might have been left over from a previous run due to an error.",
      display_path(lock_file), std::chrono::duration_cast<std::chrono::seconds>(waited).count());
}

}  // namespace

LockRetryClock LockRetryClock::system() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }};
}

std::expected<PathLockGuard, FileError> PathLock::lock() {
  log(LogLevel::Trace, kTarget, "locking {}", display_path(path_));
  std::error_code ec;
  // A missing path, a failed status call and any type other than a regular file or a directory all
  // end in InvalidLockPath.
  auto type = std::filesystem::status(path_, ec).type();
  if (ec) return std::unexpected(FileError::invalid_lock_path(path_));
  if (type == std::filesystem::file_type::regular) return lock_file();
  if (type == std::filesystem::file_type::directory) return lock_dir();
  return std::unexpected(FileError::invalid_lock_path(path_));
}

std::expected<PathLockGuard, FileError> PathLock::lock_file() {
  auto opened = platform::open_for_reading(path_);
  if (!opened) return std::unexpected(FileError::file_open(path_, std::move(opened.error())));
  file_ = std::move(*opened);
  // Blocks until the lock is free; on failure the opened handle stays in file_.
  if (auto locked = platform::lock_exclusive(file_); !locked) {
    return std::unexpected(FileError::fd_lock(path_, std::move(locked.error())));
  }
  // The handle lives in the PathLock rather than the guard, so the file guard carries only a
  // pointer back to this object.
  return PathLockGuard(this);
}

std::expected<PathLockGuard, FileError> PathLock::lock_dir() {
  auto lock_file_path = path_ / kDirLockFileName;
  const auto start = clock_.now();
  auto last_warning = start;
  for (;;) {
    auto attempt = platform::try_lock_dir_file(lock_file_path);
    // An error ends the wait at once; only an empty result, meaning another holder has the lock
    // file, leads to another retry.
    if (!attempt) return std::unexpected(std::move(attempt.error()));
    // The guard keeps both the open lock file and its path, so that release can remove the file
    // while it is still held.
    if (*attempt) return PathLockGuard(std::move(**attempt), std::move(lock_file_path));
    auto now = clock_.now();
    // Because last_warning starts at start, the first warning comes with the first retry past 30
    // s, about 30.5 s in; each later one needs more than 10 s since the previous one.
    if (now - start > kFirstWarningAfter && now - last_warning > kWarningInterval) {
      last_warning = now;
      warn_still_waiting(lock_file_path, now - start);
    }
    clock_.sleep(kRetryInterval);
  }
}

PathLockGuard::PathLockGuard(PathLockGuard&& other) noexcept
    : kind_(other.kind_),
      held_(std::exchange(other.held_, false)),
      owner_(other.owner_),
      lock_file_(std::move(other.lock_file_)),
      lock_file_path_(std::move(other.lock_file_path_)) {}

PathLockGuard& PathLockGuard::operator=(PathLockGuard&& other) noexcept {
  if (this != &other) {
    // Gives up this guard's own lock first; otherwise it would stay held with no guard left to
    // release it.
    release();
    kind_ = other.kind_;
    held_ = std::exchange(other.held_, false);
    owner_ = other.owner_;
    lock_file_ = std::move(other.lock_file_);
    lock_file_path_ = std::move(other.lock_file_path_);
  }
  return *this;
}

const std::filesystem::path& PathLockGuard::path() const {
  return kind_ == Kind::File ? owner_->path() : lock_file_path_;
}

void PathLockGuard::release() {
  // Clearing the flag first makes any later release call do nothing.
  if (!held_) return;
  held_ = false;
  log(LogLevel::Trace, kTarget, "unlocking {}", display_path(path()));
  if (kind_ == Kind::File) {
    // Only the lock is dropped; the file's handle stays open in the owning PathLock.
    platform::unlock(owner_->file_);
  } else {
    platform::release_dir_lock_file(std::move(lock_file_), lock_file_path_);
  }
}

}  // namespace velk
