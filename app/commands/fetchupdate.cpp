/*
 * Replaces the running program with the newest release. fetch_update gets the latest tag, refuses
 * a tag that is not a version, builds the download address from the download root, the platform
 * name and the tag, and streams the file into a temporary file beside the program, checking its
 * length and its ELF header. It then moves the running program into the temp directory, renames
 * the download into its place, and renames the old program back if placing fails. Permission
 * errors while creating the download file or moving the program restart the command elevated.
 */
#include "app/commands/fetchupdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <ostream>

#include <fmt/format.h>

#include "app/progress_bar.h"
#include "app/progress_style.h"
#include "app/updater/updater.h"
#include "client/http.h"
#include "client/http_error.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kPermissionDenied =
    "Permission Denied! Restarting with administrator privileges...\n";
// This is the number of bytes read from the response in each call.
constexpr std::size_t kCopyBuffer = 8192;

// The download file beside the program; removed unless released after the
// rename into place.
class TempDownload {
 public:
  // mkstemp replaces the XXXXXX in place and opens a new, uniquely named file, so the pattern
  // string then holds the real path. Creating it in the program's directory keeps the final rename
  // within one filesystem.
  static std::expected<TempDownload, IoError> create(const std::filesystem::path& dir) {
    std::string pattern = (dir / ".velk-update-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::unexpected(IoError::last_os_error());
    return TempDownload(fd, std::filesystem::path(pattern));
  }
  // A move takes both the descriptor and the ownership, leaving the source with -1 and nothing to
  // unlink, so only one object removes the file.
  TempDownload(TempDownload&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)),
        owned_(std::exchange(other.owned_, false)) {}
  TempDownload& operator=(TempDownload&&) = delete;
  // The result of close is dropped here; the path is unlinked unless release was called.
  ~TempDownload() {
    close();
    if (owned_) ::unlink(path_.c_str());
  }

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Repeated calls are harmless: after the first, the descriptor is -1 and later calls succeed
  // without closing anything.
  std::expected<void, IoError> close() {
    if (fd_ < 0) return {};
    const int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0) return std::unexpected(IoError::last_os_error());
    return {};
  }
  // This is called after the rename into place; from then on the destructor leaves the path alone.
  void release() { owned_ = false; }

 private:
  TempDownload(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
  bool owned_ = true;
};

// write may accept fewer bytes than asked, so the loop drops what was written and retries the
// rest; a call interrupted by a signal is retried.
std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Only a whole unsigned decimal is accepted: "1024" gives 1024, while "", "12a", "-1" or a value
// above 2^64-1 give none.
std::optional<std::uint64_t> parse_length(std::optional<std::string_view> header) {
  if (!header || header->empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto* end = header->data() + header->size();
  const auto [ptr, ec] = std::from_chars(header->data(), end, value);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

bool is_native_executable(std::string_view head) {
  // This checks the four-byte start of ELF files: byte 0x7f followed by the letters E, L, F.
  return head.size() >= 4 && head.substr(0, 4) == std::string_view("\x7f" "ELF", 4);
}

std::expected<void, CommandError> restart_for(std::string_view subcommand,
                                              const UpdateContext& context) {
  *context.out << kPermissionDenied << std::flush;
  return restart_elevated(subcommand, context);
}

// Downloads the release at `url` into `file` and checks it before anything
// is replaced: the announced length must be present and met exactly, and
// the bytes must start like an executable of this platform.
std::expected<void, CommandError> download_release(const Url& url, TempDownload& file,
                                                   const UpdateContext& context) {
  auto client = HttpClient::create();
  auto response = client->request(HttpMethod::Get, url).header("user-agent", "velkterm").send();
  if (!response) return std::unexpected(CommandError::from(response.error()));
  // Any status outside 200–299 fails, with the status text in the message.
  if (response->status() < 200 || response->status() > 299)
    return std::unexpected(
        CommandError("Download request failed with status: " + status_text(response->status())));

  const auto expected_size = parse_length(response->header("content-length"));
  if (!expected_size)
    return std::unexpected(CommandError("The download did not announce its length"));
  // A zero length is refused before any read, so an empty body never reaches the ELF check.
  if (*expected_size == 0) return std::unexpected(CommandError("The download is empty"));

  ProgressBar bar(*expected_size, download_progress_style());
  std::array<char, kCopyBuffer> buffer{};
  std::string head;
  std::uint64_t written = 0;
  for (;;) {
    auto n = response->read(buffer);
    if (!n) return std::unexpected(CommandError::from(n.error()));
    if (*n == 0) break;
    // The check comes before writing, so bytes beyond the announced length never reach the file.
    if (written + *n > *expected_size)
      return std::unexpected(CommandError(fmt::format(
          "The download is longer than its announced length of {} bytes", *expected_size)));
    const std::string_view chunk(buffer.data(), *n);
    // The first four bytes are collected across reads, since one chunk may hold fewer: chunks of 2
    // and 8 bytes add 2, then 2.
    if (head.size() < 4) head.append(chunk.substr(0, 4 - head.size()));
    if (auto w = write_all(file.fd(), chunk); !w)
      return std::unexpected(CommandError::from(w.error()).context(
          fmt::format("Could not write the download to {}", quoted_path(file.path()))));
    written += *n;
    bar.set_position(written);
  }
  // A short body, such as 500 of 1000 bytes, is refused here even though every read succeeded.
  if (written != *expected_size)
    return std::unexpected(CommandError(
        fmt::format("The download ended after {} of {} bytes", written, *expected_size)));
  if (!is_native_executable(head))
    return std::unexpected(CommandError("The download is not an executable of this platform"));
  bar.finish_with_message("downloaded");
  *context.out << "Download complete\n" << std::flush;

  // fsync flushes the bytes to disk before the file takes the program's name; mode 0755 makes it
  // executable by everyone and writable by the owner.
  if (::fsync(file.fd()) != 0 || ::fchmod(file.fd(), 0755) != 0)
    return std::unexpected(CommandError::from(IoError::last_os_error())
                               .context(fmt::format("Could not finish {}", quoted_path(file.path()))));
  // The file is closed here so that a close failure is reported; the destructor would drop it.
  if (auto closed = file.close(); !closed)
    return std::unexpected(CommandError::from(closed.error())
                               .context(fmt::format("Could not finish {}", quoted_path(file.path()))));
  return {};
}

}  // namespace

std::expected<void, CommandError> fetchupdate_command() {
  auto context = UpdateContext::for_running_program();
  if (!context) return std::unexpected(CommandError::from(context.error()));
  return fetch_update(*context);
}

std::expected<void, CommandError> fetch_update(const UpdateContext& context) {
  auto tag = fetch_latest_version(context.hosts);
  if (!tag) return std::unexpected(std::move(tag.error()));
  // The tag becomes part of the download address, so only a version may.
  if (!parse_release_version(*tag))
    return std::unexpected(
        CommandError(fmt::format("The newest release tag {} is not a version", debug_quote(*tag))));

  // Example: root R, platform P and tag T give the address R/velkterm/velkterm-P-T.
  auto url = Url::parse(fmt::format("{}/velkterm/velkterm-{}-{}", context.hosts.download_root,
                                    release_platform_name(), *tag));
  if (!url) return std::unexpected(CommandError::from(url.error()));

  const auto& executable = context.paths.executable;
  // Because the download file goes in the program's directory, missing write access there shows up
  // as PermissionDenied and leads to the elevated restart.
  auto file = TempDownload::create(executable.parent_path());
  if (!file) {
    if (file.error().kind() == IoErrorKind::PermissionDenied) return restart_for("fetchupdate", context);
    return std::unexpected(CommandError::from(file.error()).context(fmt::format(
        "Could not create the download file beside {}", quoted_path(executable))));
  }
  if (auto downloaded = download_release(*url, *file, context); !downloaded)
    return downloaded;

  // Keep the running program until the next clean-up: it may still be
  // running, and it is what gets put back when the new one cannot be placed.
  const auto moved_aside = context.paths.moved_aside();
  std::error_code ec;
  // The temp directory may not exist yet; an error creating it is handled like a failed move.
  std::filesystem::create_directories(context.paths.temp_dir(), ec);
  if (!ec) ec = context.rename(executable, moved_aside);
  if (ec) {
    // Both EACCES and EPERM count as missing rights and lead to the elevated restart.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
      return restart_for("fetchupdate", context);
    return std::unexpected(CommandError::from(IoError::from_errno(ec.value()))
                               .context(fmt::format("Could not move the running program {} to {}",
                                                    quoted_path(executable),
                                                    quoted_path(moved_aside))));
  }

  // context.rename returns an error code, which converts to true only on failure, so this branch
  // runs when placing the new program fails.
  if (auto placed = context.rename(file->path(), executable); placed) {
    auto error = CommandError::from(IoError::from_errno(placed.value()))
                     .context(fmt::format("Could not put the new program in place at {}",
                                          quoted_path(executable)));
    // Restoring the old program is tried; if that also fails, the message adds where the previous
    // program still lies.
    if (auto back = context.rename(moved_aside, executable); back)
      error = std::move(error).context(fmt::format("The previous program stays at {}",
                                                   quoted_path(moved_aside)));
    return std::unexpected(std::move(error));
  }
  // Only now is the temporary path given up; every earlier return lets the destructor remove the
  // download.
  file->release();
  *context.out << "Update completed succesfully!\n" << std::flush;
  return {};
}

}  // namespace velk
