/*
 * Appends compact JSON text to a string owned by the caller, which must outlive the writer. Each
 * value or key method first calls separate(), which reads a stack holding one flag per open object
 * or array to decide whether a comma goes before the item. A key sets a flag so that the value
 * after it gets no comma. The begin_ and end_ calls must pair up, because end_ pops that stack.
 * value() walks a BufferedValue recursively through the same methods, and to_json does this into a
 * fresh string.
 */
#include "decode/json_writer.h"

#include <fmt/format.h>

#include <cmath>

#include "decode/buffered_value.h"
#include "decode/messages.h"

namespace velk {

// Copies each run of bytes that needs no escape with a single append. `plain` marks where the
// pending run starts, and every escaped byte first flushes text[plain, i). Bytes 0x80 and above
// are never escaped, so UTF-8 passes through unchanged.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\r':
        escape = "\\r";
        break;
      case '\t':
        escape = "\\t";
        break;
      default:
        // Any byte at or above 0x20, other than a quote or backslash, only extends the pending
        // run, and continue skips the flush below.
        if (c >= 0x20) continue;
    }
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (escape != nullptr) {
      out += escape;
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  // Flushes the last run, which is the whole text when nothing needed escaping.
  out.append(text.substr(plain));
  out += '"';
}

void JsonWriter::separate() {
  // The value after a key belongs to that key, so it takes no comma and does not change the
  // container's flag a second time.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no open container, so it gets no comma.
  if (!has_items_.empty()) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
  }
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  separate();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t v) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", v);
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t v) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", v);
  return *this;
}

JsonWriter& JsonWriter::number(double v) {
  separate();
  // JSON has no literal for NaN or infinity, so these are written as null.
  out_ += std::isfinite(v) ? format_float(v) : std::string("null");
  return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
  separate();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(const BufferedValue& v) {
  using K = BufferedValue::Kind;
  switch (v.kind()) {
    case K::Null:
      return null();
    case K::Bool:
      return boolean(v.as_bool());
    case K::Unsigned:
      return number(v.as_unsigned());
    case K::Negative:
      return number(v.as_negative());
    case K::Float:
      return number(v.as_float());
    case K::String:
      return string(v.as_string());
    case K::Array:
      begin_array();
      for (const auto& item : v.as_array()) value(item);
      return end_array();
    case K::Object:
      begin_object();
      for (const auto& [k, item] : v.as_object()) {
        key(k);
        value(item);
      }
      return end_object();
  }
  return *this;
}

std::string to_json(const BufferedValue& value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

}  // namespace velk
