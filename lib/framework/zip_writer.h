#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "framework/framework_error.h"
#include "framework/zip_error.h"

namespace velk {

/// A date and time as zip headers store them (two-second resolution).
struct ZipDateTime {
  uint16_t date = 0x21;  // 1980-01-01
  uint16_t time = 0;

  /// Fields as written; `year` 1980 to 2107, else 1980-01-01 00:00:00.
  static ZipDateTime from_fields(int year, int month, int day, int hour, int minute, int second);
  /// The UTC date and time of `t`, as `from_fields`.
  static ZipDateTime from_utc(std::chrono::system_clock::time_point t);
  bool operator==(const ZipDateTime&) const = default;
};

/// Per-entry header values.
struct ZipEntryOptions {
  /// File type and permission bits, as a unix archiver stores them (0100644, 040755).
  uint32_t unix_mode = 0100644;
  ZipDateTime modified;
  /// DEFLATE level of a file entry.
  int level = 6;
};

/// Why a file entry was not added: it could not be started (`ZipError`), or
/// its bytes could not be written (the io error), such as a file of 4 GiB or
/// more, which needs zip64.
using ZipAddError = std::variant<ZipError, IoError>;

/// Writes a zip archive into memory: directories stored, files DEFLATE-
/// compressed, no encryption, no zip64. With several threads file entries are
/// compressed in parallel; the archive is byte for byte the same.
class ZipWriter {
 public:
  /// `threads` above 1 compresses file entries on that many threads. Each
  /// entry is written into the archive once compressed; the writer holds at
  /// most 4 MiB of content not yet written beside the archive.
  static std::expected<ZipWriter, ZipError> create(unsigned threads = 1);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  /// A stored, empty entry `name` (which should end in "/").
  std::expected<void, ZipError> add_directory(std::string_view name,
                                              const ZipEntryOptions& options);
  /// A DEFLATE entry `name` holding `content`.
  std::expected<void, ZipAddError> add_file(std::string_view name, std::string content,
                                            const ZipEntryOptions& options);
  /// Writes the central directory and gives back the archive.
  std::expected<std::string, ZipError> finish() &&;

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Reads a file that is to become a zip entry. A file of 4 GiB or more fails
/// with `ZipWrite` before it is read into memory (no zip64); a failed read
/// is `FileError`.
std::expected<std::string, FrameworkError> read_file_for_zip(const std::filesystem::path& path);

}  // namespace velk
