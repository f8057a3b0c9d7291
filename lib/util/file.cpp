/*
 * Owns one POSIX file descriptor: a move hands it on through release(), which leaves the source at
 * -1 so that only one object closes it. Reads, writes and fsync repeat their call while it is
 * interrupted by a signal.
 */
#include "util/file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velk {

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held before the move is closed first, or it would leak once fd_ is
    // overwritten.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int File::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<void, IoError> File::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close reports an error, so it
  // must never be retried.
  int rc = ::close(release());
  // EINTR counts as success, because release() has already emptied the object and the descriptor
  // is gone.
  if (rc != 0 && errno != EINTR) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<size_t, IoError> File::read(std::span<char> buffer) const {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<void, IoError> File::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    // A write that takes zero bytes while bytes remain would repeat forever, so it ends the call
    // as WriteZero.
    if (n == 0) {
      return std::unexpected(
          IoError::custom(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, IoError> File::sync() const {
  for (;;) {
    if (::fsync(fd_) == 0) return {};
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<void, IoError> File::set_mode(mode_t mode) const {
  if (::fchmod(fd_, mode) != 0) return std::unexpected(IoError::last_os_error());
  return {};
}

}  // namespace velk
