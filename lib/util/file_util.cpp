#include "util/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "util/regular_file.h"
#include "util/text.h"

namespace velk {

namespace {

namespace fs = std::filesystem;

IoError last_error() { return IoError::last_os_error(); }

bool is_dir(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of the path and its missing ancestors. An existing directory is
// success; an existing non-directory fails with EEXIST.
std::expected<void, IoError> mkdir_all(const fs::path& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno != ENOENT) {
    if (is_dir(path)) return {};
    return std::unexpected(last_error());
  }
  fs::path parent = path.parent_path();
  if (parent == path) {
    return std::unexpected(IoError::custom(IoErrorKind::Other, "failed to create whole tree"));
  }
  if (auto r = mkdir_all(parent); !r) return r;
  if (::mkdir(path.c_str(), 0777) == 0 || is_dir(path)) return {};
  return std::unexpected(last_error());
}

// Deletes everything inside the directory open as `dir_fd` (which it takes
// over). Entries are opened relative to their parent and links are never
// followed, so a link swapped in during the walk cannot redirect deletion
// outside the tree. Entries that vanish meanwhile are not errors.
std::expected<void, IoError> remove_dir_contents(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    IoError e = last_error();
    ::close(dir_fd);
    return std::unexpected(std::move(e));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(last_error());
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool entry_is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return std::unexpected(last_error());
      }
      entry_is_dir = S_ISDIR(st.st_mode);
    }
    if (entry_is_dir) {
      int child = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        if (errno == ENOENT) continue;
        return std::unexpected(last_error());
      }
      if (auto r = remove_dir_contents(child); !r) return r;
    }
    if (::unlinkat(dir_fd, entry->d_name, entry_is_dir ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      return std::unexpected(last_error());
    }
  }
}

std::expected<void, IoError> remove_tree(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error());
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(last_error());
    return {};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  if (auto r = remove_dir_contents(fd); !r) return r;
  if (::rmdir(path.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace

std::expected<std::string, FileError> read_file(const fs::path& path) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (!opened) return std::unexpected(FileError::file_open(path, std::move(opened.error())));
  File file = std::move(*opened);
  std::string out;
  struct stat st {};
  if (::fstat(file.fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    auto n = file.read(buffer);
    if (!n) return std::unexpected(FileError::file_read(path, std::move(n.error())));
    if (*n == 0) break;
    out.append(buffer, *n);
  }
  return out;
}

std::expected<std::string, FileError> read_file_to_string(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(FileError::file_read(path, *bytes.error().io_error()));
  if (!is_valid_utf8(*bytes)) {
    return std::unexpected(FileError::file_read(
        path, IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8")));
  }
  return bytes;
}

std::expected<std::string, FileError> read_file_to_string_lossy(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes;
  return utf8_lossy(*bytes);
}

std::expected<void, FileError> create_missing_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  struct stat st {};
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) return create_dir_all(parent);
  return {};
}

namespace {

// Another process may put anything at the path between a caller's look at it
// and this open: a FIFO there would hold the open until someone reads it, and
// a device would take the bytes. So the open never waits, and only a regular
// file comes out of it; anything else fails as `FileCreate` naming the path.
std::expected<File, FileError> open_for_writing(const fs::path& path, int extra_flags,
                                                mode_t mode) {
  if (auto r = create_missing_parent(path); !r) return std::unexpected(std::move(r.error()));
  auto file = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC | extra_flags, mode);
  if (!file) return std::unexpected(FileError::file_create(path, std::move(file.error())));
  return std::move(*file);
}

}  // namespace

std::expected<File, FileError> create_file(const fs::path& path, mode_t mode) {
  return open_for_writing(path, 0, mode);
}

std::expected<File, FileError> write_to_file(std::string_view bytes, const fs::path& path,
                                             mode_t mode) {
  auto file = create_file(path, mode);
  if (!file) return file;
  if (auto w = file->write_all(bytes); !w) {
    return std::unexpected(FileError::file_write(path, std::move(w.error())));
  }
  return file;
}

std::expected<File, FileError> copy_reader_to_file(ByteReader& reader, const fs::path& path,
                                                   mode_t mode) {
  // The bytes come from an archive, and its callers clear the way before
  // writing: a link found here was put there since, and is not written through.
  auto file = open_for_writing(path, O_NOFOLLOW, mode);
  if (!file) return file;
  // A file cut short by a failed read or a full disk would pass for whole
  // later, so it goes; the failure is what the caller hears about.
  const auto failed = [&](IoError error) {
    file = std::unexpected(FileError::file_write(path, std::move(error)));
    ::unlink(path.c_str());
    return std::move(file);
  };
  constexpr size_t kBufferSize = 64 * 1024;
  auto buffer = std::make_unique<char[]>(kBufferSize);
  for (;;) {
    auto n = reader.read(std::span(buffer.get(), kBufferSize));
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return failed(std::move(n.error()));
    }
    if (*n == 0) return file;
    if (auto w = file->write_all(std::string_view(buffer.get(), *n)); !w)
      return failed(std::move(w.error()));
  }
}

std::expected<void, FileError> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(FileError::file_remove(path, last_error()));
  return {};
}

std::expected<void, FileError> create_dir_all(const fs::path& path) {
  if (auto r = mkdir_all(path); !r)
    return std::unexpected(FileError::dir_create(path, std::move(r.error())));
  return {};
}

std::expected<void, FileError> create_private_dir_all(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno == EEXIST && is_dir(path)) return {};
  if (errno == ENOENT) {
    if (auto r = mkdir_all(path.parent_path()); !r)
      return std::unexpected(FileError::dir_create(path, std::move(r.error())));
    if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && is_dir(path))) return {};
  }
  return std::unexpected(FileError::dir_create(path, last_error()));
}

std::expected<void, FileError> remove_dir_all(const fs::path& path) {
  if (auto r = remove_tree(path); !r)
    return std::unexpected(FileError::dir_remove(path, std::move(r.error())));
  return {};
}

std::expected<void, FileError> remove_empty_dir(const fs::path& path) {
  if (::rmdir(path.c_str()) != 0) return std::unexpected(FileError::dir_remove(path, last_error()));
  return {};
}

std::expected<void, FileError> remove_file_or_dir(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISREG(st.st_mode)) return remove_file(path);
  if (S_ISDIR(st.st_mode)) return remove_dir_all(path);
  return {};
}

std::expected<void, FileError> rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(FileError::rename(from, to, last_error()));
  return {};
}

std::expected<fs::path, FileError> canonicalize(const fs::path& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return std::unexpected(FileError::canonicalize(path, last_error()));
  return fs::path(resolved.get());
}

namespace {

std::mutex g_warning_mutex;
WarningReceiver g_warning_receiver;

}  // namespace

void notify_warning(std::string_view message) {
  // A copy, so that the receiver runs outside the lock and may itself
  // install another one.
  WarningReceiver receiver;
  {
    std::lock_guard lock(g_warning_mutex);
    receiver = g_warning_receiver;
  }
  if (receiver) receiver(message);
}

WarningReceiver set_warning_receiver(WarningReceiver receiver) {
  std::lock_guard lock(g_warning_mutex);
  std::swap(g_warning_receiver, receiver);
  return receiver;
}

}  // namespace velk
