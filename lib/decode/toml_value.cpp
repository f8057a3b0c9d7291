/*
 * Converts between TOML date-time text and `TomlDateTime`, and builds a `TomlValue` from any
 * source. `to_string` writes RFC 3339-style text. `parse` reads that text back through the
 * `DateTimeText` cursor, which reads fixed-width digit fields and range-checks them.
 * `TomlValue::decode` first buffers the current value whole, then `from_buffered` converts the
 * tree recursively. A one-entry object under `kTomlDateTimeKey` with a string value is turned back
 * into a parsed date-time; this is the form in which the TOML source hands date-times over.
 */
#include "decode/toml_value.h"

#include <fmt/format.h>

#include <limits>

#include "decode/buffered_value.h"
#include "decode/messages.h"
#include "decode/source.h"

namespace velk {

// Each part is written only if present. The fraction is written as nine digits with trailing zeros
// removed, so 500000000 ns gives ".5". An offset of 0 is written "Z", and -330 gives "-05:30".
std::string TomlDateTime::to_string() const {
  std::string out;
  if (date)
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}", date->year, date->month,
                   date->day);
  if (date && time) out += 'T';
  if (time) {
    fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", time->hour, time->minute,
                   time->second);
    if (time->nanosecond != 0) {
      std::string frac = fmt::format("{:09}", time->nanosecond);
      // The nanosecond value is nonzero, so a nonzero digit exists and the erase keeps it.
      frac.erase(frac.find_last_not_of('0') + 1);
      out += '.';
      out += frac;
    }
  }
  if (offset_minutes) {
    const int minutes = *offset_minutes;
    if (minutes == 0) {
      out += 'Z';
    } else {
      const int magnitude = minutes < 0 ? -minutes : minutes;
      fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", minutes < 0 ? '-' : '+',
                     magnitude / 60, magnitude % 60);
    }
  }
  return out;
}

namespace {

// A cursor over date-time text; every reader leaves it unchanged on failure
// only where the caller tries alternatives.
class DateTimeText {
 public:
  explicit DateTimeText(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Exactly `n` decimal digits.
  bool digits(std::size_t n, unsigned& out) {
    // The remaining length is checked first, so reading never runs past the text. On a non-digit,
    // `pos_` is left unchanged.
    if (text_.size() - pos_ < n) return false;
    unsigned v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    out = v;
    return true;
  }

  bool date(TomlDate& out) {
    unsigned y = 0, m = 0, d = 0;
    if (!digits(4, y) || !take('-') || !digits(2, m) || !take('-') || !digits(2, d)) return false;
    // Months must be 1–12 and days 1–31.
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    out = TomlDate{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),
                   static_cast<std::uint8_t>(d)};
    return true;
  }

  bool time(TomlTime& out) {
    unsigned h = 0, mi = 0, s = 0;
    if (!digits(2, h) || !take(':') || !digits(2, mi) || !take(':') || !digits(2, s)) return false;
    // Seconds may reach 60, which allows a leap second.
    if (h > 23 || mi > 59 || s > 60) return false;
    std::uint32_t nanos = 0;
    if (take('.')) {
      std::size_t count = 0;
      // Up to nine digits are kept and later ones are dropped. Fewer are scaled up afterwards:
      // ".5" gives 5, then 5 × 10⁸ = 500000000.
      while (peek() >= '0' && peek() <= '9') {
        // Digits beyond nanoseconds are dropped, as TOML readers may.
        if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(peek() - '0');
        ++count;
        ++pos_;
      }
      if (count == 0) return false;
      for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    }
    out = TomlTime{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi),
                   static_cast<std::uint8_t>(s), nanos};
    return true;
  }

  bool offset(std::int16_t& out) {
    // Either case of Z means an offset of zero.
    if (take('Z') || take('z')) {
      out = 0;
      return true;
    }
    const char sign = peek();
    if (sign != '+' && sign != '-') return false;
    ++pos_;
    unsigned h = 0, m = 0;
    if (!digits(2, h) || !take(':') || !digits(2, m) || h > 23 || m > 59) return false;
    // "+05:30" gives 330 and "-05:30" gives -330.
    const int minutes = static_cast<int>(h * 60 + m);
    out = static_cast<std::int16_t>(sign == '-' ? -minutes : minutes);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// A date may be followed by 'T', 't' or a space, then a time, then an optional offset. A time
// alone takes no offset. Any text left over fails.
std::optional<TomlDateTime> TomlDateTime::parse(std::string_view text) {
  TomlDateTime out;
  DateTimeText cursor(text);
  // A time alone starts with "hh:", a date with "yyyy-".
  if (text.size() > 2 && text[2] == ':') {
    TomlTime t;
    if (!cursor.time(t) || !cursor.at_end()) return std::nullopt;
    out.time = t;
    return out;
  }
  TomlDate d;
  if (!cursor.date(d)) return std::nullopt;
  out.date = d;
  if (cursor.at_end()) return out;
  if (!cursor.take('T') && !cursor.take('t') && !cursor.take(' ')) return std::nullopt;
  TomlTime t;
  if (!cursor.time(t)) return std::nullopt;
  out.time = t;
  if (!cursor.at_end()) {
    std::int16_t minutes = 0;
    if (!cursor.offset(minutes) || !cursor.at_end()) return std::nullopt;
    out.offset_minutes = minutes;
  }
  return out;
}

namespace {

constexpr std::string_view kExpectingTomlValue = "any valid TOML value";

// Null is rejected because TOML has none. Unsigned values above the i64 maximum fail, so 2^63 is
// an invalid value against "i64". Arrays and tables convert recursively and stop at the first
// failure.
bool from_buffered(Source& source, const BufferedValue& value, TomlValue& out) {
  using K = BufferedValue::Kind;
  switch (value.kind()) {
    case K::Null:
      return source.fail(messages::invalid_type(Unexpected::null(), kExpectingTomlValue));
    case K::Bool:
      out = value.as_bool();
      return true;
    case K::Unsigned:
      if (value.as_unsigned() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return source.fail(
            messages::invalid_value(Unexpected::of_unsigned(value.as_unsigned()), "i64"));
      out = static_cast<std::int64_t>(value.as_unsigned());
      return true;
    case K::Negative:
      out = value.as_negative();
      return true;
    case K::Float:
      out = value.as_float();
      return true;
    case K::String:
      out = value.as_string();
      return true;
    case K::Array: {
      TomlValue::Array array;
      array.reserve(value.as_array().size());
      for (const auto& element : value.as_array()) {
        if (!from_buffered(source, element, array.emplace_back())) return false;
      }
      out = std::move(array);
      return true;
    }
    case K::Object: {
      const auto& object = value.as_object();
      // Only an object with exactly this one key and a string value is read as a date-time. Text
      // that does not parse fails rather than becoming a table.
      if (object.size() == 1 && object.front().first == kTomlDateTimeKey &&
          object.front().second.kind() == K::String) {
        const std::string& text = object.front().second.as_string();
        auto parsed = TomlDateTime::parse(text);
        if (!parsed) {
          return source.fail(
              messages::invalid_value(Unexpected::of_string(text), "a TOML date-time"));
        }
        out = *parsed;
        return true;
      }
      TomlValue::Table table;
      for (const auto& [key, element] : object) {
        TomlValue converted;
        if (!from_buffered(source, element, converted)) return false;
        // If a buffered object repeats a key, the later entry wins.
        table.insert_or_assign(key, std::move(converted));
      }
      out = std::move(table);
      return true;
    }
  }
  return false;
}

}  // namespace

// The value is buffered whole first, so the conversion depends only on the tree and not on the
// source's format.
bool TomlValue::decode(Source& source, TomlValue& out) {
  BufferedValue buffered;
  if (!source.buffer(buffered)) return false;
  return from_buffered(source, buffered, out);
}

}  // namespace velk
