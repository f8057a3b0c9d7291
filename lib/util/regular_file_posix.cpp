#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/regular_file.h"
#include "util/safe_path.h"

namespace velk {

IoError not_a_regular_file() {
  return IoError::custom(IoErrorKind::InvalidInput, "not a regular file");
}

std::expected<File, IoError> open_regular_file(const std::filesystem::path& path, int flags,
                                               mode_t mode) {
  // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for
  // its other end; the type check below then refuses it before anything is
  // read or written. Regular files ignore the flag, so it stays set.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // A FIFO or socket without a peer, opened for writing.
    if (error == ENXIO) return std::unexpected(not_a_regular_file());
    if (error == ELOOP && (flags & O_NOFOLLOW) != 0 && path_is_symlink(path)) {
      return std::unexpected(
          IoError::custom(IoErrorKind::InvalidInput, "a symbolic link, which is not followed"));
    }
    return std::unexpected(IoError::from_errno(error));
  }
  File file(fd);
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(IoError::last_os_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());
  return file;
}

}  // namespace velk
