/*
 * Builds the text forms of errors: a message followed by each cause's message, the message and
 * cause seen through a boxed wrapper (empty text and null for an empty box), and a double-quoted,
 * backslash-escaped form of a text.
 */
#include "util/error.h"

#include <fmt/format.h>

namespace velk {

std::string error_chain(const Error& error) {
  std::string out = error.message();
  for (const Error* cause = error.source(); cause != nullptr; cause = cause->source()) {
    out += ": ";
    out += cause->message();
  }
  return out;
}

std::string transparent_message(const BoxedError& inner) {
  return inner ? inner->message() : std::string();
}

const Error* transparent_source(const BoxedError& inner) {
  return inner ? inner->source() : nullptr;
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace velk
