#include "util/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/error.h"

namespace velk {

namespace {

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the
// bytes there do not start one. Follows the maximal-subpart rule: an invalid
// sequence is replaced by one U+FFFD per maximal valid prefix.
size_t valid_sequence_length(std::string_view bytes, size_t i, size_t* invalid_prefix) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char b0 = byte(i);
  *invalid_prefix = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return 0;
    unsigned char b = byte(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    *invalid_prefix = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t prefix = 0;
    size_t len = valid_sequence_length(bytes, i, &prefix);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += prefix;
    }
  }
  return out;
}

size_t utf8_incomplete_tail(std::string_view bytes) {
  // A lead byte among the last three whose valid continuation bytes reach
  // the end: valid_sequence_length then runs out of bytes, not of validity.
  for (size_t k = 1; k <= std::min<size_t>(3, bytes.size()); ++k) {
    const size_t at = bytes.size() - k;
    const auto b0 = static_cast<unsigned char>(bytes[at]);
    if (b0 >= 0x80 && b0 < 0xC0) continue;
    size_t prefix = 0;
    if (b0 < 0xC2 || b0 > 0xF4 || valid_sequence_length(bytes, at, &prefix) != 0) return 0;
    return prefix == k ? k : 0;
  }
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    size_t prefix = 0;
    size_t len = valid_sequence_length(bytes, i, &prefix);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the control character that starts at text[i] of valid
// UTF-8, or 0. C1 characters are the two bytes C2 80 to C2 9F.
size_t control_length(std::string_view text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return is_control_character(b) ? 1 : 0;
  if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return 2;
  return 0;
}

}  // namespace

bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (control_length(text, i) > 0) return true;
  }
  return false;
}

std::string sanitize_terminal_text(std::string_view text, bool keep_line_ends) {
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const size_t control = control_length(valid, i);
    if (control == 0) {
      out += valid[i];
    } else if (valid[i] == '\n') {
      out += keep_line_ends ? '\n' : ' ';
    } else if (valid[i] == '\t') {
      out += ' ';
    } else {
      out += kReplacement;
      i += control - 1;
    }
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string quoted_path(const std::filesystem::path& path) { return debug_quote(display_path(path)); }

}  // namespace velk
