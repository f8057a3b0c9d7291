/*
 * Checks that a byte run is well-formed UTF-8, skipping whole eight-byte words of ASCII before
 * decoding each multi-byte sequence by its lead byte.
 */
#include "decode/utf8.h"

#include <cstdint>
#include <cstring>

namespace velk {

bool is_valid_utf8_fast(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      // When no byte of the word has its high bit set, all eight bytes are ASCII.
      if ((w & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
      ++p;
      continue;
    }
    int need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and
      // code points above U+10FFFF (F4).
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The sequence needs `need` more bytes after `p`. For example, a two-byte lead as the last
    // byte gives end - p = 1, which fails.
    if (end - p <= need) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int k = 2; k <= need; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    }
    p += need + 1;
  }
  return true;
}

}  // namespace velk
