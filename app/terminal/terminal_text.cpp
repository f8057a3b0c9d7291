#include "app/terminal/terminal_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "util/icu_api.h"

namespace velk {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Reads the code point at text[i] and advances i; an invalid sequence gives
// U+FFFD and skips its bytes.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  int32_t index = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, static_cast<int32_t>(text.size()),
          c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

}  // namespace

std::size_t code_point_width(char32_t code_point) {
  auto c = static_cast<UChar32>(code_point);
  if (code_point == 0) return 0;
  // Every other ASCII character is one column wide; ICU is loaded only for the rest.
  if (code_point < 0x80) return 1;
  const IcuApi& api = icu();
  auto category = api.char_type(c);
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) {
    return 0;
  }
  // Hangul vowels and final consonants join the syllable before them.
  if (code_point >= 0x1160 && code_point <= 0x11FF) return 0;
  auto east_asian = api.int_property_value(c, UCHAR_EAST_ASIAN_WIDTH);
  if (east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH) return 2;
  return 1;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) width += code_point_width(next_code_point(text, i));
  return width;
}

std::string_view truncate_to_width(std::string_view text, std::size_t columns) {
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    std::size_t w = code_point_width(next_code_point(text, next));
    if (width + w > columns) break;
    width += w;
    i = next;
  }
  return text.substr(0, i);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<std::string> split_code_points(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = next_code_point(text, i);
    if (c == U'\uFFFD' && text.substr(start, i - start) != kReplacement) {
      out.emplace_back(kReplacement);
    } else {
      out.emplace_back(text.substr(start, i - start));
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    out += kReplacement;
    return;
  }
  char buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buffer), length, static_cast<UChar32>(code_point));
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace velk
