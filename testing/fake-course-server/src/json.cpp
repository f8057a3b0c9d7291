/*
 * A small JSON value and its text forms: factory functions build values, accessors read them, dump
 * writes compact text, and a recursive-descent Parser reads text back. The value lives in a
 * std::variant whose alternative order kind() relies on. Numbers stay as their literal text from
 * parse to dump, so they are written back unchanged. The parser keeps only its first error,
 * located by line and column, and its depth limit bounds recursion.
 */
#include "json.h"

#include <fmt/format.h>

#include <charconv>

namespace fakeserver {

Json Json::boolean(bool value) {
  Json j;
  j.value_ = value;
  return j;
}

// std::to_string gives the decimal text, e.g. -42 becomes "-42", so integers share the number path
// and dump verbatim.
Json Json::integer(std::int64_t value) { return number_text(std::to_string(value)); }

Json Json::number_text(std::string text) {
  Json j;
  j.value_ = NumberBox{std::move(text)};
  return j;
}

Json Json::string(std::string value) {
  Json j;
  j.value_ = StringBox{std::move(value)};
  return j;
}

Json Json::array(Array items) {
  Json j;
  j.value_ = std::move(items);
  return j;
}

Json Json::object(Object members) {
  Json j;
  j.value_ = std::move(members);
  return j;
}

Json Json::optional_string(const std::optional<std::string>& value) {
  return value ? string(*value) : null();
}

Json Json::string_array(const std::vector<std::string>& values) {
  Array items;
  items.reserve(values.size());
  for (const auto& v : values) items.push_back(string(v));
  return array(std::move(items));
}

Json::Kind Json::kind() const {
  // The indexes follow the variant's alternatives (monostate, bool, NumberBox, StringBox, Array,
  // Object); reordering the variant without this switch mislabels every value.
  switch (value_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::Bool;
    case 2:
      return Kind::Number;
    case 3:
      return Kind::String;
    case 4:
      return Kind::Array;
    default:
      return Kind::Object;
  }
}

// from_chars must consume the whole text, so "12" gives 12 while "1.5", "1e3", "-1" and values
// past 2^64-1 give nullopt.
std::optional<std::uint64_t> Json::as_unsigned() const {
  if (kind() != Kind::Number) return std::nullopt;
  const std::string& text = number();
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Linear scan that returns the first match; an object built through object() is not checked for
// repeated keys.
const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : members()) {
    if (k == key) return &v;
  }
  return nullptr;
}

// An existing key is overwritten in place and keeps its position, so dump order is stable; a new
// key goes to the end.
Json& Json::set(std::string key, Json value) {
  auto& object = std::get<Object>(value_);
  for (auto& [k, v] : object) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  object.emplace_back(std::move(key), std::move(value));
  return *this;
}

Json& Json::push(Json value) {
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

// Bytes of 0x80 and above pass through untouched, so UTF-8 input stays UTF-8 in the output.
std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Appends into one shared buffer instead of returning strings, so nested values are not copied at
// each level; object members come out in insertion order.
void dump_into(const Json& j, std::string& out) {
  switch (j.kind()) {
    case Json::Kind::Null:
      out += "null";
      break;
    case Json::Kind::Bool:
      out += j.as_bool() ? "true" : "false";
      break;
    case Json::Kind::Number:
      // The stored text is emitted as is, which is why number_text trusts its caller.
      out += j.number();
      break;
    case Json::Kind::String:
      out += json_quote(j.as_string());
      break;
    case Json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : j.items()) {
        if (!first) out += ',';
        first = false;
        dump_into(item, out);
      }
      out += ']';
      break;
    }
    case Json::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : j.members()) {
        if (!first) out += ',';
        first = false;
        out += json_quote(k);
        out += ':';
        dump_into(v, out);
      }
      out += '}';
      break;
    }
  }
}

// Recursive descent over the whole text; the depth limit keeps a hostile
// control request from exhausting the stack.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // A valid value followed by anything other than white space, as in "1 2", fails with "trailing
  // characters".
  std::expected<Json, std::string> run() {
    Json value;
    if (!value_into(value, 0)) return std::unexpected(error_);
    skip_ws();
    if (pos_ != text_.size()) {
      fail("trailing characters");
      return std::unexpected(error_);
    }
    return value;
  }

 private:
  // Checked in value_into; the top value is depth 0 and each array or object level adds one, so a
  // value deeper than 200 fails.
  static constexpr int kMaxDepth = 200;

  bool fail(std::string_view message) {
    // Only the first message is kept; callers further up the recursion return false without
    // overwriting it.
    if (!error_.empty()) return false;
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error_ = fmt::format("line {} column {}: {}", line, column, message);
    return false;
  }

  void skip_ws() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // A word that does not match, such as "tru" or "nul", reports "expected a value" at the word's
    // first character because pos_ is not advanced.
    if (text_.substr(pos_, word.size()) != word) return fail("expected a value");
    pos_ += word.size();
    return true;
  }

  bool value_into(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skip_ws();
    if (pos_ >= text_.size()) return fail("unexpected end of input");
    char c = text_[pos_];
    switch (c) {
      case '{':
        return object_into(out, depth);
      case '[':
        return array_into(out, depth);
      case '"': {
        std::string s;
        if (!string_into(s)) return false;
        out = Json::string(std::move(s));
        return true;
      }
      case 't':
        // out is set before the literal is checked; on failure false propagates and the value is
        // never used.
        out = Json::boolean(true);
        return literal("true");
      case 'f':
        out = Json::boolean(false);
        return literal("false");
      case 'n':
        out = Json::null();
        return literal("null");
      default:
        // Anything not recognised above is tried as a number, so a stray character also ends in
        // "expected a value".
        return number_into(out);
    }
  }

  bool number_into(Json& out) {
    std::size_t start = pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    // Follows the JSON number grammar: "0" may not be followed by more integer digits, so "01"
    // parses as 0 and the "1" then fails in the caller.
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      // A lone "-" or a non-digit rewinds so the error column points at where the value began.
      pos_ = start;
      return fail("expected a value");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return fail("invalid number");
    }
    // The slice is kept verbatim, e.g. "-12.5e+3" stays that exact text.
    out = Json::number_text(std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  bool hex4(unsigned& out) {
    if (pos_ + 4 > text_.size()) return fail("unexpected end of input");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      out <<= 4;
      // Each hex digit shifts the result four bits, e.g. "00e9" gives 0xE9.
      if (h >= '0' && h <= '9')
        out |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        out |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        out |= static_cast<unsigned>(h - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return true;
  }

  // Encodes one code point as UTF-8, e.g. 0xE9 becomes the two bytes C3 A9.
  static void append_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool string_into(std::string& s) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= text_.size()) return fail("unterminated string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw control bytes below 0x20 are rejected, while bytes of 0x80 and above are copied
      // without UTF-8 checking.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        s += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return fail("unterminated string");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            unsigned low = 0;
            if (text_.substr(pos_, 2) != "\\u") return fail("lone surrogate");
            pos_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low >= 0xE000) return fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return fail("lone surrogate");
          }
          append_utf8(s, cp);
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
  }

  bool array_into(Json& out, int depth) {
    ++pos_;
    Json::Array items;
    skip_ws();
    // An empty array is handled first because the loop below always expects a value, so "[1,]"
    // fails with "expected a value".
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      out = Json::array(std::move(items));
      return true;
    }
    while (true) {
      Json item;
      if (!value_into(item, depth + 1)) return false;
      items.push_back(std::move(item));
      skip_ws();
      if (pos_ >= text_.size()) return fail("unexpected end of input");
      char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') {
        // Stepping back makes the error column point at the offending character, not after it.
        --pos_;
        return fail("expected ',' or ']'");
      }
    }
    out = Json::array(std::move(items));
    return true;
  }

  bool object_into(Json& out, int depth) {
    ++pos_;
    Json::Object members;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      out = Json::object(std::move(members));
      return true;
    }
    while (true) {
      skip_ws();
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a string key");
      std::size_t key_pos = pos_;
      std::string key;
      if (!string_into(key)) return false;
      for (const auto& m : members) {
        if (m.first == key) {
          // Rewinding to the key's opening quote makes the duplicate-key error point at the second
          // occurrence; the check scans earlier members linearly.
          pos_ = key_pos;
          return fail(fmt::format("duplicate key {}", json_quote(key)));
        }
      }
      skip_ws();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      Json value;
      if (!value_into(value, depth + 1)) return false;
      members.emplace_back(std::move(key), std::move(value));
      skip_ws();
      if (pos_ >= text_.size()) return fail("unexpected end of input");
      char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') {
        --pos_;
        return fail("expected ',' or '}'");
      }
    }
    out = Json::object(std::move(members));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::string Json::dump() const {
  std::string out;
  dump_into(*this, out);
  return out;
}

// A fresh Parser per call, so no state carries between texts.
std::expected<Json, std::string> parse_json(std::string_view text) { return Parser(text).run(); }

}  // namespace fakeserver
