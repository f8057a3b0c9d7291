#pragma once

#include <algorithm>
#include <expected>
#include <span>
#include <string_view>

#include "util/io_error.h"

namespace velk {

/// A source of bytes read in pieces, such as an archive entry being
/// decompressed. Implementations may return `Interrupted` errors; callers
/// retry those.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  /// Fills up to `buffer.size()` bytes and returns how many; 0 means the end.
  virtual std::expected<size_t, IoError> read(std::span<char> buffer) = 0;
};

/// Reads bytes held in memory. The bytes must outlive the reader.
class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(std::string_view bytes) : rest_(bytes) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    size_t n = std::min(buffer.size(), rest_.size());
    rest_.copy(buffer.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

}  // namespace velk
