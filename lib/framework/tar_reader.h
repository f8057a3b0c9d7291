#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "util/byte_reader.h"

namespace velk {

/// The header of one tar entry, with GNU long-name and PAX records applied.
struct TarEntryHeader {
  /// The stored path's bytes; see `path`.
  std::string raw_path;
  std::string link_path;
  /// The type flag: '0' or '\0' regular file, '5' directory, '1' hard link, '2' symbolic link...
  char type = '0';
  uint64_t size = 0;
  uint32_t mode = 0;
  int64_t mtime = 0;

  /// The stored path; `InvalidData` when it holds a NUL byte (only a PAX record can).
  [[nodiscard]] std::expected<std::string, IoError> path() const;
  [[nodiscard]] bool is_dir() const { return type == '5'; }
  [[nodiscard]] bool is_file() const { return type == '0' || type == '\0'; }
};

/// Reads a tar stream entry by entry: ustar, GNU and PAX headers. An entry's
/// data is read through this reader until the next call of `next`.
class TarReader final : public ByteReader {
 public:
  /// Reads from `source`, which must outlive the reader.
  explicit TarReader(ByteReader& source) : source_(&source) {}

  /// Skips what is left of the current entry and reads the next header;
  /// false at the end marker or at the end of the stream.
  std::expected<bool, IoError> next();
  /// The current entry's header (after `next` returned true).
  [[nodiscard]] const TarEntryHeader& header() const { return header_; }

  /// Reads the current entry's data.
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  std::expected<bool, IoError> read_block(char* block);
  std::expected<std::string, IoError> read_record(uint64_t size);

  ByteReader* source_;
  TarEntryHeader header_;
  uint64_t remaining_ = 0;
  uint64_t padding_ = 0;
  bool ended_ = false;
};

}  // namespace velk
