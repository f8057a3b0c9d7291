/*
 * Renders a ParameterError as text: message() gives a readable sentence, and debug() gives a
 * quoted form with control characters escaped. Both put the offending code point into the string
 * through append_utf8.
 */
#include "velkit/parameter_error.h"

#include <fmt/format.h>

namespace velk {

namespace {

// Picks the UTF-8 length from the code point's range. For example, 0xE9 is below 0x800, so it
// becomes 0xC0|(0xE9>>6)=0xC3 followed by 0x80|(0xE9&0x3F)=0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ParameterError::message() const {
  // An Empty error carries no real character, so character_ is never shown for it.
  if (kind_ == Kind::Empty) return "Parameter key/value was empty";
  std::string out = "Invalid character found in key/value: ";
  append_utf8(out, character_);
  return out;
}

std::string ParameterError::debug() const {
  if (kind_ == Kind::Empty) return "Empty";
  std::string quoted;
  switch (character_) {
    case U'\'':
      quoted = "\\'";
      break;
    case U'\\':
      quoted = "\\\\";
      break;
    case U'\n':
      quoted = "\\n";
      break;
    case U'\r':
      quoted = "\\r";
      break;
    case U'\t':
      quoted = "\\t";
      break;
    case U'\0':
      quoted = "\\0";
      break;
    default:
      if (character_ < 0x20 || character_ == 0x7F) {
        quoted = fmt::format("\\u{{{:x}}}", static_cast<unsigned>(character_));
      } else {
        append_utf8(quoted, character_);
      }
  }
  return "InvalidChar('" + quoted + "')";
}

}  // namespace velk
