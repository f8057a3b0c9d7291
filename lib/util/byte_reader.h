#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

  /// How many bytes the source expects to yield, when it knows (a file's
  /// size when it was opened): a reader of the whole source sizes its buffer
  /// by it. Only a hint: the source may still yield more or fewer.
  [[nodiscard]] virtual std::optional<uint64_t> size_hint() const { return std::nullopt; }

 protected:
  ByteReader() = default;
  ByteReader(const ByteReader&) = default;
  ByteReader(ByteReader&&) = default;
  ByteReader& operator=(const ByteReader&) = default;
  ByteReader& operator=(ByteReader&&) = default;
};

/// Everything the reader yields until its end.
std::expected<std::string, IoError> read_to_end(ByteReader& reader);

/// Everything the reader yields until its end, at most `limit` bytes: one
/// byte beyond fails with `too_large`. Reads at most one byte past the limit
/// and holds no more than the text read, so a runaway source costs the limit.
/// A source whose size hint is within the limit is read into one buffer of
/// that size (and a byte to see whether it grew) rather than a doubling one,
/// whose last step holds one and a half copies.
std::expected<std::string, IoError> read_to_end(ByteReader& reader, uint64_t limit,
                                                const IoError& too_large);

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
