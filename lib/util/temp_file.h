#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/file.h"
#include "util/file_error.h"

namespace velk {

/// A file with a random name ".velk-" + 6 letters or digits + ".tmp" that
/// owns its path and an open read-write handle. Dropping it closes the handle and deletes
/// the file (a failure to delete is ignored); `persist` keeps it instead.
/// A named one is held under an exclusive `flock` until it is renamed or
/// removed, so that a file of this name that nobody holds is known to be
/// left over by a process that died (`remove_stale_temp_files`).
class TempFile {
 public:
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  /// The open handle; empty after `close_file`.
  [[nodiscard]] File& file() { return file_; }
  [[nodiscard]] const File& file() const { return file_; }
  /// Closes the handle early; the file itself lives as long as this object.
  void close_file() { file_ = File(); }

  class PersistError;
  /// Renames the file over `target` in one step, replacing a file there, and
  /// returns the open handle. On failure the error holds this temporary file.
  std::expected<File, PersistError> persist(const std::filesystem::path& target) &&;

 private:
  friend class TempFileFactory;
  TempFile(std::filesystem::path path, File file)
      : path_(std::move(path)), file_(std::move(file)) {}
  void remove();

  std::filesystem::path path_;  // empty once persisted or moved from
  File file_;
};

/// Persisting failed: the system error and the still-temporary file, which
/// is deleted when the error goes away.
class TempFile::PersistError final : public Error {
 public:
  PersistError(IoError error, TempFile file) : error_(std::move(error)), file_(std::move(file)) {}

  [[nodiscard]] const IoError& io_error() const { return error_; }
  /// Takes the temporary file back, to retry or to keep it.
  [[nodiscard]] TempFile into_file() && { return std::move(file_); }

  /// "failed to persist temporary file: " and the system error.
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override { return &error_; }
  [[nodiscard]] std::string debug() const override;

 private:
  IoError error_;
  TempFile file_;
};

/// A new temporary file in the system's temporary directory ($TMPDIR, else
/// /tmp), mode 0600. `TempFile` on failure.
std::expected<TempFile, FileError> create_temp_file();

/// A new temporary file inside `dir` (made absolute first), for a later
/// `persist` beside its target. `create_mode` is what `open` gets, so the
/// umask applies as to any file the program creates: 0600 keeps it private,
/// 0666 makes a file as readable as any other. `TempFile` on failure.
std::expected<TempFile, FileError> create_named_temp_file_in(const std::filesystem::path& dir,
                                                             unsigned create_mode = 0600);

/// Removes the regular files directly in `dir` named like a named
/// `TempFile` that no open handle holds any more: those of a process that
/// was killed before it could rename or delete them. The name is ours
/// alone, so a student's ".tmpAB12cd" or another program's scratch file is
/// never taken for one. Files still held, and every failure to look at or
/// remove one, are left alone. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

/// Whether `name` has the form of a named `TempFile`'s name.
bool is_temp_file_name(std::string_view name);

/// What the sweep saw of one directory entry: its name (valid during the
/// call only) and its `d_type` (`DT_UNKNOWN` where the file system does not say).
struct SweptEntry {
  std::string_view name;
  unsigned char type;
};

/// `remove_stale_temp_files` that also shows every entry of its listing to
/// `seen` (removed ones included, "." and ".." not), so that a caller that
/// needs the directory's names does not list it again.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir,
                                    const std::function<void(SweptEntry)>& seen);

namespace detail {
/// `create_named_temp_file_in` with its retry bound and name source open to
/// tests; `next_name` yields the 6 characters between ".velk-" and ".tmp".
std::expected<TempFile, FileError> create_named_temp_file_in(
    const std::filesystem::path& dir, uint64_t max_attempts,
    const std::function<std::string()>& next_name, unsigned create_mode = 0600);
/// 6 characters drawn at random from A–Z, a–z and 0–9.
std::string random_temp_suffix();
}  // namespace detail

}  // namespace velk
