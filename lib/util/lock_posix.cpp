// Locks on Linux are `flock` locks. They belong to the open file description,
// not to the process, so a second open of the same file in this process waits
// like another process would, and closing an unrelated descriptor of the file
// never drops them (as POSIX record locks would). They also work on files
// opened read-only, which `open_file_lock` hands out.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/platform_lock.h"
#include "util/regular_file.h"

namespace velk::platform {

namespace {

// Repeats a system call that the kernel interrupted for a signal.
template <typename Call>
auto retry_eintr(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// The locked files sit in directories that others can write to: a planted
// link must not redirect them, nor a FIFO or device stall the open.
std::expected<LockableFile, IoError> open_file(const std::filesystem::path& path, int flags,
                                               mode_t mode) {
  auto file = open_regular_file(path, flags | O_NOFOLLOW, mode);
  if (!file) return std::unexpected(std::move(file.error()));
  return LockableFile(file->release());
}

// True when the open file is still the one its path names. A directory lock's
// holder removes the file while it holds the lock, so whoever got the lock of
// a removed (or replaced) file holds nothing and must try again.
bool still_at_path(const LockableFile& file, const std::filesystem::path& path) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(file.native(), &opened) != 0) return false;
  if (::lstat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

LockableFile& LockableFile::operator=(LockableFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = -1;
  }
  return *this;
}

void LockableFile::close() {
  // No retry on EINTR: on Linux the descriptor is gone whatever close returns.
  if (native_ >= 0) ::close(native_);
  native_ = -1;
}

std::expected<LockableFile, IoError> open_for_reading(const std::filesystem::path& path) {
  return open_file(path, O_RDONLY, 0);
}

std::expected<LockableFile, IoError> open_for_writing(const std::filesystem::path& path) {
  return open_file(path, O_WRONLY | O_CREAT, 0666);
}

std::expected<void, IoError> lock_exclusive(const LockableFile& file) {
  if (retry_eintr([&] { return ::flock(file.native(), LOCK_EX); }) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

void unlock(const LockableFile& file) { (void)::flock(file.native(), LOCK_UN); }

std::expected<void, IoError> truncate(const LockableFile& file) {
  if (retry_eintr([&] { return ::ftruncate(file.native(), 0); }) != 0 ||
      ::lseek(file.native(), 0, SEEK_SET) < 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

std::expected<std::string, IoError> read_to_end(const LockableFile& file) {
  std::string out;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = retry_eintr([&] { return ::read(file.native(), buffer, sizeof buffer); });
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::expected<void, IoError> write_all(const LockableFile& file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = retry_eintr([&] { return ::write(file.native(), bytes.data(), bytes.size()); });
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0)
      return std::unexpected(
          IoError::custom(IoErrorKind::WriteZero, "failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, IoError> restrict_to_owner(const LockableFile& file) {
  if (::fchmod(file.native(), S_IRUSR | S_IWUSR) != 0)
    return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<std::optional<LockableFile>, FileError> try_lock_dir_file(
    const std::filesystem::path& lock_file) {
  for (;;) {
    auto opened = open_file(lock_file, O_RDONLY | O_CREAT, 0644);
    if (!opened)
      return std::unexpected(FileError::file_create(lock_file, std::move(opened.error())));
    if (retry_eintr([&] { return ::flock(opened->native(), LOCK_EX | LOCK_NB); }) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<LockableFile>();
      return std::unexpected(FileError::fd_lock(lock_file, IoError::last_os_error()));
    }
    if (still_at_path(*opened, lock_file)) return std::optional<LockableFile>(std::move(*opened));
    // The previous holder removed the file between our open and our lock;
    // whatever is at the path now is the lock to contend for.
  }
}

void release_dir_lock_file(LockableFile file, const std::filesystem::path& lock_file) {
  // Removed while still locked: closing first would let another process lock
  // this file and then lose it to our unlink, while a third one creates a new
  // file at the path and locks that too.
  if (still_at_path(file, lock_file)) (void)::unlink(lock_file.c_str());
  file.close();
}

}  // namespace velk::platform
