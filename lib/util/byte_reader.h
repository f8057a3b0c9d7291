#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "util/io_error.h"

namespace velk {

/// A source of bytes read front to back: an archive entry, a file, a
/// decompressor. Implementations are used by one thread at a time.
class ByteReader {
 public:
  virtual ~ByteReader() = default;

  /// Fills the front of `buffer`; returns how many bytes it wrote, 0 only at
  /// the end (or for an empty buffer).
  virtual std::expected<size_t, IoError> read(std::span<char> buffer) = 0;

  /// Drops up to `count` bytes; returns how many were dropped (fewer only at
  /// the end). The default reads them into a scratch buffer.
  virtual std::expected<uint64_t, IoError> skip(uint64_t count);

 protected:
  ByteReader() = default;
  ByteReader(const ByteReader&) = default;
  ByteReader(ByteReader&&) = default;
  ByteReader& operator=(const ByteReader&) = default;
  ByteReader& operator=(ByteReader&&) = default;
};

/// Everything the reader yields until its end.
std::expected<std::string, IoError> read_to_end(ByteReader& reader);

/// A reader over bytes that the caller keeps alive.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}

  std::expected<size_t, IoError> read(std::span<char> buffer) override;
  std::expected<uint64_t, IoError> skip(uint64_t count) override;
  /// Bytes not yet read.
  [[nodiscard]] size_t remaining() const { return bytes_.size() - position_; }
  [[nodiscard]] size_t position() const { return position_; }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

}  // namespace velk
