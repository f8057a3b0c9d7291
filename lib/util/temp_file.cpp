#include "util/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <utility>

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
    const fs::path& dir, uint64_t max_attempts, const std::function<std::string()>& next_name) {
  fs::path base = dir;
  if (base.is_relative()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return std::unexpected(FileError::temp_file(IoError::from_errno(ec.value())));
    base = cwd / base;
  }
  for (uint64_t attempt = 0; attempt < max_attempts; ++attempt) {
    fs::path path = base / (".tmp" + next_name());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFileFactory::make(std::move(path), File(fd));
    IoError error = IoError::last_os_error();
    if (error.kind() == IoErrorKind::AlreadyExists || error.kind() == IoErrorKind::AddrInUse)
      continue;
    return std::unexpected(FileError::temp_file(at_path(error, path)));
  }
  return std::unexpected(FileError::temp_file(at_path(
      IoError::custom(IoErrorKind::AlreadyExists, "too many temporary files exist"), base)));
}

}  // namespace detail

std::expected<TempFile, FileError> create_named_temp_file_in(const fs::path& dir) {
  return detail::create_named_temp_file_in(dir, uint64_t{1} << 31, detail::random_temp_suffix);
}

std::expected<TempFile, FileError> create_temp_file() {
  return create_named_temp_file_in(system_temp_dir());
}

}  // namespace velk
