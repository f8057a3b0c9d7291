#pragma once

// Field layout and number encodings of a 512-byte tar header block, shared by
// the tar reader and writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velk::detail::tar {

inline constexpr size_t kBlock = 512;

struct Field {
  size_t offset;
  size_t size;
};

inline constexpr Field kName{0, 100};
inline constexpr Field kMode{100, 8};
inline constexpr Field kUid{108, 8};
inline constexpr Field kGid{116, 8};
inline constexpr Field kSize{124, 12};
inline constexpr Field kMtime{136, 12};
inline constexpr Field kChecksum{148, 8};
inline constexpr size_t kTypeFlag = 156;
inline constexpr Field kLinkName{157, 100};
inline constexpr Field kMagic{257, 6};
inline constexpr Field kVersion{263, 2};
inline constexpr Field kUname{265, 32};
inline constexpr Field kGname{297, 32};
inline constexpr Field kPrefix{345, 155};

/// Sum of the header's bytes with the checksum field taken as spaces.
inline uint32_t checksum(const char* block) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.size;
    sum += in_field ? uint32_t{' '} : static_cast<unsigned char>(block[i]);
  }
  return sum;
}

/// The same sum over signed bytes, which some old writers used.
inline int32_t signed_checksum(const char* block) {
  int32_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const bool in_field = i >= kChecksum.offset && i < kChecksum.offset + kChecksum.size;
    sum += in_field ? int32_t{' '} : static_cast<signed char>(block[i]);
  }
  return sum;
}

/// A numeric field: octal digits (leading spaces, ended by NUL or space), or
/// GNU base-256 when the first byte has its top bit set. None when malformed,
/// negative or too large for 63 bits.
inline std::optional<uint64_t> parse_number(const char* block, Field f) {
  const auto* p = reinterpret_cast<const unsigned char*>(block + f.offset);
  if ((p[0] & 0x80) != 0) {
    if (p[0] != 0x80) return std::nullopt;  // negative, or more than we can hold
    uint64_t v = 0;
    for (size_t i = 1; i < f.size; ++i) {
      if (v >> 55 != 0) return std::nullopt;
      v = v << 8 | p[i];
    }
    return v;
  }
  size_t i = 0;
  while (i < f.size && p[i] == ' ') ++i;
  uint64_t v = 0;
  bool any = false;
  for (; i < f.size && p[i] >= '0' && p[i] <= '7'; ++i) {
    if (v >> 60 != 0) return std::nullopt;
    v = v << 3 | (p[i] - '0');
    any = true;
  }
  for (; i < f.size; ++i) {
    if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
  }
  if (!any) return 0;  // an empty field reads as zero, as tar tools take it
  return v;
}

/// The field's text up to its first NUL.
inline std::string_view text(const char* block, Field f) {
  std::string_view s(block + f.offset, f.size);
  return s.substr(0, s.find('\0'));
}

}  // namespace velk::detail::tar
