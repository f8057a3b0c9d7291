#include "util/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "util/icu_api.h"

namespace velk {

// ICU's C interface only: its C++ classes tie the program to one C++
// runtime, and the fuzz build uses another.
std::string to_lower_full(std::string_view text) {
  // ASCII lower-cases to ASCII, byte for byte, in every case mapping: the
  // common case (token types, names) needs no ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const IcuApi& api = icu();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(api.casemap_open("", 0, &status),
                                                           api.casemap_close);
  if (U_FAILURE(status)) return std::string(text);
  // Lower-casing can grow a text (U+0130 becomes two characters): retry
  // with the size ICU asks for.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n =
        api.casemap_utf8_to_lower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                  text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(text);
}

bool is_unicode_white_space(char32_t c) {
  // The ASCII ones, without loading ICU for the common case.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return icu().is_white_space(static_cast<UChar32>(c));
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !is_unicode_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    // Back to the lead byte of the last character, then read it forwards:
    // ICU's backward step is a library call, its forward one is inline.
    int32_t previous = end - 1;
    while (previous > begin && end - previous < 4 && (bytes[previous] & 0xC0) == 0x80) --previous;
    int32_t next = previous;
    UChar32 c = 0;
    U8_NEXT(bytes, next, end, c);
    if (c < 0 || next != end || !is_unicode_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::vector<std::string_view> split_unicode_white_space(std::string_view text, size_t at_most) {
  std::vector<std::string_view> pieces;
  size_t piece_begin = 0;
  size_t at = 0;
  while (at < text.size() && pieces.size() < at_most) {
    // ICU indexes with 32 bits; a character never needs more than four bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + at);
    const auto window = static_cast<int32_t>(std::min<size_t>(text.size() - at, 4));
    int32_t next = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, next, window, c);
    if (c >= 0 && is_unicode_white_space(static_cast<char32_t>(c))) {
      if (at > piece_begin) pieces.push_back(text.substr(piece_begin, at - piece_begin));
      piece_begin = at + static_cast<size_t>(next);
    }
    at += static_cast<size_t>(next);
  }
  if (text.size() > piece_begin && pieces.size() < at_most)
    pieces.push_back(text.substr(piece_begin));
  return pieces;
}

}  // namespace velk
