#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "framework/tar_sparse.h"
#include "util/byte_reader.h"

namespace velk {

/// The header of one tar entry, with GNU long-name and PAX records applied.
struct TarEntryHeader {
  /// The stored path's bytes; see `path`.
  std::string raw_path;
  std::string link_path;
  /// The type flag: '0' or '\0' regular file, '5' directory, '1' hard link,
  /// '2' symbolic link, 'S' old GNU sparse file...
  char type = '0';
  /// The bytes that reading the entry gives: the whole file for a sparse
  /// one, 0 for an entry that carries no data whatever its size field says.
  uint64_t size = 0;
  uint32_t mode = 0;
  int64_t mtime = 0;

  /// The stored path; `InvalidData` when it holds a NUL byte (only a PAX record can).
  [[nodiscard]] std::expected<std::string, IoError> path() const;
  /// Type '5', or an old-style directory: a regular or contiguous file type
  /// with a name that ends in "/".
  [[nodiscard]] bool is_dir() const;
  /// Type '0', NUL or 'S' (sparse), the name not ending in "/".
  [[nodiscard]] bool is_file() const;
};

/// Reads a tar stream entry by entry: V7, ustar, GNU and PAX headers. An
/// entry's data is read through this reader until the next call of `next`;
/// a sparse file (old GNU, PAX 0.0, 0.1 or 1.0) reads as the whole file,
/// its holes as zeros. Links, devices, fifos and directories carry no data.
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
  struct Sparse {
    detail::tar::SparseMap map;
    uint64_t position = 0;
    size_t segment = 0;
  };

  std::expected<bool, IoError> read_block(char* block);
  std::expected<std::string, IoError> read_record(uint64_t size);
  std::expected<void, IoError> read_sparse_map(const char* header, const TarEntryHeader& h,
                                               detail::tar::PaxSparse& pax,
                                               detail::tar::SparseMap& map);
  std::expected<void, IoError> read_old_gnu_map(const char* header, detail::tar::SparseMap& map);
  std::expected<void, IoError> read_data_map(detail::tar::SparseMap& map);
  std::expected<size_t, IoError> read_stored(std::span<char> buffer);
  std::expected<size_t, IoError> read_sparse(std::span<char> buffer);

  ByteReader* source_;
  TarEntryHeader header_;
  // Stored data bytes of the current entry not read yet, and the padding after them.
  uint64_t remaining_ = 0;
  uint64_t padding_ = 0;
  std::optional<Sparse> sparse_;
  bool ended_ = false;
};

}  // namespace velk
