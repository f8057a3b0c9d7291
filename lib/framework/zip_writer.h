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
#include "util/byte_reader.h"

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

/// The content of a file entry could not be read.
struct ZipReadError {
  IoError error;
};

/// Why a file entry was not added: it could not be started (`ZipError`),
/// its content could not be read (`ZipReadError`), or its bytes could not be
/// written (the io error), such as a file that grew past what its header
/// was started for while it was read.
using ZipAddError = std::variant<ZipError, IoError, ZipReadError>;

/// Sizes and offsets from here on are written in zip64 records.
inline constexpr uint64_t kZip64Threshold = 0xFFFFFFFF;

/// Writes a zip archive into memory: directories stored, files DEFLATE-
/// compressed in pieces of 1 MiB, no encryption; zip64 records for the
/// sizes, offsets and counts that need them. With several threads the
/// pieces are compressed in parallel; the archive is byte for byte the same.
class ZipWriter {
 public:
  /// `threads` above 1 compresses pieces on that many threads. Each entry
  /// is written into the archive as its pieces are compressed; the writer
  /// holds beside the archive at most 4 MiB, or 1 MiB per thread and one more, of
  /// content not yet written. Sizes and offsets of `zip64_threshold` or
  /// more go into zip64 records (lowered only to test those records).
  static std::expected<ZipWriter, ZipError> create(unsigned threads = 1,
                                                   uint64_t zip64_threshold = kZip64Threshold);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  /// A stored, empty entry `name` (which should end in "/").
  std::expected<void, ZipError> add_directory(std::string_view name,
                                              const ZipEntryOptions& options);
  /// A DEFLATE entry `name` holding `content`.
  std::expected<void, ZipAddError> add_file(std::string_view name, std::string content,
                                            const ZipEntryOptions& options);
  /// A DEFLATE entry `name` holding what `content` yields to its end, read
  /// one piece at a time. `expected_size` (what the file's metadata says)
  /// decides whether its local header has room for zip64 sizes; content
  /// that outgrows a header without that room fails this call, with workers
  /// too. After a failure that left the entry half written, every later
  /// call fails.
  std::expected<void, ZipAddError> add_file(std::string_view name, ByteReader& content,
                                            uint64_t expected_size, const ZipEntryOptions& options);
  /// Writes the central directory and gives back the archive.
  std::expected<std::string, ZipError> finish() &&;

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Adds the file at `path` (links followed) as entry `name`, read in pieces.
/// `FileError` when it cannot be opened (`FileOpen`) or read (`FileRead`),
/// `ZipWrite` holding the path when its bytes cannot be written, `ZipError`
/// when the entry cannot be started.
std::expected<void, FrameworkError> add_file_from_disk(ZipWriter& writer,
                                                       const std::filesystem::path& path,
                                                       std::string_view name,
                                                       const ZipEntryOptions& options);

}  // namespace velk
