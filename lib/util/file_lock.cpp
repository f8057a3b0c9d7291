/*
 * Opens a file for advisory cross-process locking and hands out a guard while the exclusive lock
 * is held. The guard reads and writes through its FileLock's file and path, so the guard must be
 * dropped first. Callers open with open_file_lock or create_file_lock, then call lock(), then read
 * or write through the guard. A file from create_file_lock is emptied only at its first successful
 * lock().
 */
#include "util/file_lock.h"

#include <system_error>

#include "util/file_util.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kTarget = "velkit_util::file_util";

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Logged before file_ is replaced, matching the destructor's trace for the file being given
    // up.
    if (file_.is_open()) log(LogLevel::Trace, kTarget, "unlocking file");
    path_ = std::move(other.path_);
    file_ = std::move(other.file_);
    truncate_on_lock_ = other.truncate_on_lock_;
  }
  return *this;
}

FileLock::~FileLock() {
  if (file_.is_open()) log(LogLevel::Trace, kTarget, "unlocking file");
}

std::expected<FileLockGuard, FileError> FileLock::lock() {
  if (auto locked = platform::lock_exclusive(file_); !locked) {
    return std::unexpected(FileError::fd_lock(path_, std::move(locked.error())));
  }
  // The guard is made before truncation so that an early return below drops it, which gives up the
  // lock again.
  FileLockGuard guard(this);
  if (truncate_on_lock_) {
    // Emptied only now that the lock is ours: a reader that held it before
    // has read the whole old content.
    if (auto emptied = platform::truncate(file_); !emptied) {
      return std::unexpected(FileError::file_create(path_, std::move(emptied.error())));
    }
    // Cleared only after success, so a failed truncation is tried again at the next lock().
    truncate_on_lock_ = false;
  }
  return guard;
}

std::expected<void, IoError> FileLock::restrict_to_owner() {
  return platform::restrict_to_owner(file_);
}

FileLockGuard& FileLockGuard::operator=(FileLockGuard&& other) noexcept {
  if (this != &other) {
    // The lock held before is released first; otherwise it would stay held with no guard left to
    // release it.
    release();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

void FileLockGuard::release() {
  // A moved-from guard has a null lock_, so releasing it does nothing.
  if (lock_ != nullptr) platform::unlock(lock_->file_);
  lock_ = nullptr;
}

std::expected<std::string, FileError> FileLockGuard::read_all() {
  auto bytes = platform::read_to_end(lock_->file_);
  if (!bytes) return std::unexpected(FileError::file_read(lock_->path_, std::move(bytes.error())));
  return std::move(*bytes);
}

std::expected<void, FileError> FileLockGuard::write_all(std::string_view bytes) {
  auto written = platform::write_all(lock_->file_, bytes);
  if (!written)
    return std::unexpected(FileError::file_write(lock_->path_, std::move(written.error())));
  return {};
}

std::expected<FileLock, FileError> open_file_lock(const std::filesystem::path& path) {
  log(LogLevel::Trace, kTarget, "locking file {}", display_path(path));
  auto file = platform::open_for_reading(path);
  if (!file) return std::unexpected(FileError::file_open(path, std::move(file.error())));
  return FileLock(path, std::move(*file), false);
}

std::expected<FileLock, FileError> create_file_lock(const std::filesystem::path& path) {
  log(LogLevel::Trace, kTarget, "locking file {}", display_path(path));
  if (auto parent = create_missing_parent(path); !parent)
    return std::unexpected(std::move(parent.error()));
  auto file = platform::open_for_writing(path);
  if (!file) return std::unexpected(FileError::file_create(path, std::move(file.error())));
  return FileLock(path, std::move(*file), true);
}

}  // namespace velk
