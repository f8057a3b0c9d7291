#include "util/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "util/regular_file.h"
#include "util/text.h"

namespace velk {

namespace fs = std::filesystem;

class TempFileFactory {
 public:
  static TempFile make(fs::path path, File file) {
    return TempFile(std::move(path), std::move(file));
  }
};

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    file_ = std::move(other.file_);
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() {
  file_ = File();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

std::expected<File, TempFile::PersistError> TempFile::persist(const fs::path& target) && {
  if (::rename(path_.c_str(), target.c_str()) != 0) {
    return std::unexpected(PersistError(IoError::last_os_error(), std::move(*this)));
  }
  path_.clear();
  // The name is gone: nothing is left for a sweep to mistake for stale.
  ::flock(file_.fd(), LOCK_UN);
  return std::move(file_);
}

std::string TempFile::PersistError::message() const {
  return "failed to persist temporary file: " + error_.message();
}

std::string TempFile::PersistError::debug() const {
  return "PersistError { file: " + quoted_path(file_.path()) + ", error: " + error_.debug() + " }";
}

namespace {

// "<error> at path <quoted path>", keeping the error's kind so callers can
// still tell a clash from other failures.
IoError at_path(const IoError& error, const fs::path& path) {
  return IoError::custom(error.kind(), error.message() + " at path " + quoted_path(path));
}

int flock_retrying(int fd, int operation) {
  int rc = 0;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Whether `path` still names the file open as `fd`.
bool names_open_file(const fs::path& path, int fd) {
  struct stat by_fd {};
  struct stat by_name {};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

// Only velk makes names of this form: the sweep may take any unheld file of
// it for one of ours, so it must be no name a person or another program
// would choose (".tmp" + 6 letters alone is what many tools use).
constexpr std::string_view kTempPrefix = ".velk-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandomChars = 6;

fs::path system_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::path("/tmp");
}

}  // namespace

namespace detail {

std::string random_temp_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kAlphabet[pick(engine)];
  return suffix;
}

std::expected<TempFile, FileError> create_named_temp_file_in(
    const fs::path& dir, uint64_t max_attempts, const std::function<std::string()>& next_name,
    unsigned create_mode) {
  fs::path base = dir;
  if (base.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected(FileError::temp_file(IoError::from_errno(ec.value())));
    base = cwd / base;
  }
  for (uint64_t attempt = 0; attempt < max_attempts; ++attempt) {
    std::string name(kTempPrefix);
    name += next_name();
    name += kTempSuffix;
    fs::path path = base / name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0) {
      File file(fd);
      if (flock_retrying(fd, LOCK_EX) != 0) {
        IoError error = IoError::last_os_error();
        ::unlink(path.c_str());
        return std::unexpected(FileError::temp_file(at_path(error, path)));
      }
      // A sweep may have found the file between its creation and the lock
      // and removed it: then it is no longer ours, and another name is tried.
      if (!names_open_file(path, fd)) continue;
      return TempFileFactory::make(std::move(path), std::move(file));
    }
    IoError error = IoError::last_os_error();
    if (error.kind() == IoErrorKind::AlreadyExists || error.kind() == IoErrorKind::AddrInUse)
      continue;
    return std::unexpected(FileError::temp_file(at_path(error, path)));
  }
  return std::unexpected(FileError::temp_file(at_path(
      IoError::custom(IoErrorKind::AlreadyExists, "too many temporary files exist"), base)));
}

}  // namespace detail

std::expected<TempFile, FileError> create_named_temp_file_in(const fs::path& dir,
                                                             unsigned create_mode) {
  return detail::create_named_temp_file_in(dir, uint64_t{1} << 31, detail::random_temp_suffix,
                                           create_mode);
}

bool is_temp_file_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandomChars + kTempSuffix.size() ||
      !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix))
    return false;
  for (const char c : name.substr(kTempPrefix.size(), kTempRandomChars)) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::size_t remove_stale_temp_files(const fs::path& dir) {
  return remove_stale_temp_files(dir, {});
}

std::size_t remove_stale_temp_files(const fs::path& dir,
                                    const std::function<void(SweptEntry)>& seen) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return 0;
  std::vector<fs::path> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (seen) seen(SweptEntry{name, entry->d_type});
    if (is_temp_file_name(name)) candidates.push_back(dir / name);
  }
  ::closedir(listing);
  std::size_t removed = 0;
  for (const fs::path& path : candidates) {
    // A FIFO or link of that name must neither hold the sweep up nor be removed.
    auto file = open_regular_file(path, O_RDONLY | O_NOFOLLOW);
    if (!file) continue;
    // Its owner holds the lock for as long as the file is its own.
    if (flock_retrying(file->fd(), LOCK_EX | LOCK_NB) != 0) continue;
    if (names_open_file(path, file->fd()) && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::expected<TempFile, FileError> create_temp_file() {
  return create_named_temp_file_in(system_temp_dir());
}

}  // namespace velk
