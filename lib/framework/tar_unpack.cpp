/*
 * Unpacks a tar stream into a directory. `unpack_tar` walks the entries with `TarReader` and hands
 * each to `unpack_entry`, stopping at the first error; entries already written stay on disk. Each
 * entry's path is checked by `SafeRoot` before anything below the root is touched. One
 * `UnpackBudget` is shared by every file of the archive.
 */
#include "framework/tar_unpack.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "util/file_util.h"
#include "util/log.h"
#include "util/safe_path.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_framework::tar_unpack";

IoError with_path(const FileError& error) {
  const IoError* io = error.io_error();
  // Keeps the error's kind (Other when it carries no IoError) and puts the whole chain, path
  // included, into the message.
  return IoError::custom(io != nullptr ? io->kind() : IoErrorKind::Other, error_chain(error));
}

// Removes what stands at `path` unless it is a directory that may stay.
std::expected<void, IoError> clear_place(const std::filesystem::path& path, bool keep_dir) {
  struct stat st {};
  // lstat sees a link as itself, so a link is removed rather than followed. A failed lstat, such
  // as nothing being there, leaves nothing to clear.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) {
    if (keep_dir) return {};
    if (auto removed = remove_dir_all(path); !removed)
      return std::unexpected(with_path(removed.error()));
    return {};
  }
  if (auto removed = remove_file(path); !removed)
    return std::unexpected(with_path(removed.error()));
  return {};
}

std::expected<void, IoError> unpack_entry(TarReader& tar, SafeRoot& safe, UnpackBudget& budget) {
  const TarEntryHeader& header = tar.header();
  auto stored = header.path();
  if (!stored) return std::unexpected(std::move(stored.error()));
  const std::filesystem::path relative(*stored);
  // Links, devices and other special types are skipped before any path check, with only a warning.
  if (!header.is_dir() && !header.is_file()) {
    log(LogLevel::Warn, kLogTarget, "skipping tar entry {} of type '{}'", display_path(relative),
        header.type);
    return {};
  }
  if (auto inside = safe.check_parents(relative); !inside) return inside;
  std::filesystem::path below;
  // Empty and "." parts are dropped, so "./a//b" becomes "a/b".
  for (const auto& part : relative) {
    if (!part.empty() && part != ".") below /= part;
  }
  if (below.empty()) {
    // "./" and the like name the root itself: the caller's, never replaced.
    if (header.is_dir()) return {};
    return std::unexpected(
        IoError::custom(IoErrorKind::InvalidInput,
                        fmt::format("tar entry {} names no file", display_path(relative))));
  }
  const std::filesystem::path path = safe.root() / below;
  if (header.is_dir()) {
    if (auto cleared = clear_place(path, true); !cleared) return cleared;
    if (auto made = create_dir_all(path); !made) return std::unexpected(with_path(made.error()));
    return {};
  }
  if (auto cleared = clear_place(path, false); !cleared) return cleared;
  // Any execute bit in the stored mode gives 0755; otherwise the file gets 0644.
  const mode_t mode = (header.mode & 0111) != 0 ? 0755 : 0644;
  // Every byte copied is charged to the shared budget, so a file that passes the limit fails its
  // copy.
  BudgetedReader counted(tar, budget);
  auto written = copy_reader_to_file(counted, path, mode);
  if (!written) return std::unexpected(with_path(written.error()));
  return {};
}

}  // namespace

std::expected<void, IoError> unpack_tar(ByteReader& tar_stream, const std::filesystem::path& dir,
                                        UnpackBudget budget) {
  TarReader tar(tar_stream);
  SafeRoot safe(dir);
  for (;;) {
    auto more = tar.next();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto unpacked = unpack_entry(tar, safe, budget); !unpacked) return unpacked;
  }
}

}  // namespace velk
