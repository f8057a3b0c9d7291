/*
 * Generic ByteReader helpers and an in-memory reader. The default skip discards bytes through a
 * scratch buffer. Two read_to_end forms grow one string until a read returns 0, the second capped
 * at limit + 1 bytes. MemoryReader serves and skips a caller-owned view by advancing a position.
 */
#include "util/byte_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velk {

// Reads in 16 KiB chunks and stops early at the end of the source; an error discards the count
// already skipped.
std::expected<uint64_t, IoError> ByteReader::skip(uint64_t count) {
  std::array<char, 16 * 1024> scratch{};
  uint64_t done = 0;
  while (done < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, scratch.size()));
    auto n = read(std::span(scratch.data(), want));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

std::expected<std::string, IoError> read_to_end(ByteReader& reader) {
  std::string out;
  size_t filled = 0;
  for (;;) {
    // At least 16 KiB is kept free, with the buffer doubling from a 64 KiB minimum. After 50000
    // bytes land in 65536, the 15536 left trigger growth to 131072.
    if (out.size() - filled < 16 * 1024) out.resize(std::max<size_t>(out.size() * 2, 64 * 1024));
    auto n = reader.read(std::span(out.data() + filled, out.size() - filled));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    filled += *n;
  }
  out.resize(filled);
  return out;
}

std::expected<std::string, IoError> read_to_end(ByteReader& reader, uint64_t limit,
                                                const IoError& too_large) {
  std::string out;
  size_t filled = 0;
  // One byte past the limit is asked for, so that a source of exactly
  // `limit` bytes is told apart from a larger one; the buffer grows by
  // doubling, never past that.
  const uint64_t most = limit + 1;
  if (auto hint = reader.size_hint(); hint && *hint <= limit)
    out.resize(static_cast<size_t>(*hint + 1));
  for (;;) {
    if (filled == out.size()) {
      // A buffer filled to limit + 1 bytes means the source holds more than the limit.
      if (filled == most) return std::unexpected(too_large);
      const uint64_t grown = std::max<uint64_t>(uint64_t{out.size()} * 2, 64 * 1024);
      out.resize(static_cast<size_t>(std::min(grown, most)));
    }
    auto n = reader.read(std::span(out.data() + filled, out.size() - filled));
    if (!n) {
      // An interrupted read is retried instead of ending the read.
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(std::move(n.error()));
    }
    if (*n == 0) break;
    filled += *n;
  }
  out.resize(filled);
  return out;
}

std::expected<size_t, IoError> MemoryReader::read(std::span<char> buffer) {
  const size_t n = std::min(buffer.size(), remaining());
  if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::expected<uint64_t, IoError> MemoryReader::skip(uint64_t count) {
  // Clamped to the bytes that remain, so it never fails.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, remaining()));
  position_ += n;
  return n;
}

}  // namespace velk
