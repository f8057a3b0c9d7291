/*
 * Fills FileMetadata from POSIX stat data, for a path with or without following links and for an
 * open InputFile. Also implements InputFile as a move-only descriptor opened through
 * open_regular_file and read with retries after signal interruptions.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "util/file_metadata.h"
#include "util/input_file.h"
#include "util/regular_file.h"

namespace velk {

namespace {

FileMetadata metadata_from_stat(const struct stat& st) {
  FileMetadata m;
  // Anything else, such as a FIFO, socket or device, keeps the default kind Other.
  if (S_ISREG(st.st_mode)) {
    m.kind = FileKind::File;
  } else if (S_ISDIR(st.st_mode)) {
    m.kind = FileKind::Dir;
  } else if (S_ISLNK(st.st_mode)) {
    m.kind = FileKind::Symlink;
  }
  // A negative st_size is clamped to 0 before the unsigned conversion.
  m.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  m.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; e.g. a mode
  // of 0100644 gives 0644.
  m.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  return m;
}

}  // namespace

std::expected<FileMetadata, IoError> file_metadata(const std::filesystem::path& path,
                                                   FollowLinks follow) {
  struct stat st {};
  const int rc =
      follow == FollowLinks::Yes ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(IoError::last_os_error());
  return metadata_from_stat(st);
}

std::expected<InputFile, IoError> InputFile::open(const std::filesystem::path& path) {
  auto file = open_regular_file(path, O_RDONLY);
  if (!file) return std::unexpected(std::move(file.error()));
  // The File gives its descriptor up, so only the InputFile closes it.
  return InputFile(file->release());
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FileMetadata, IoError> InputFile::metadata() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(IoError::last_os_error());
  return metadata_from_stat(st);
}

std::expected<size_t, IoError> InputFile::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

}  // namespace velk
