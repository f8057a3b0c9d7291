#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk {

class Source;

struct TomlDate {
  std::uint16_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  friend bool operator==(const TomlDate&, const TomlDate&) = default;
};

struct TomlTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  friend bool operator==(const TomlTime&, const TomlTime&) = default;
};

/// A TOML date-time in one of its four forms: offset date-time (date, time
/// and offset), local date-time (date and time), local date, local time.
struct TomlDateTime {
  std::optional<TomlDate> date;
  std::optional<TomlTime> time;
  /// Minutes east of UTC; only with both date and time.
  std::optional<std::int16_t> offset_minutes;

  /// The TOML text: "1979-05-27T07:32:00.5-07:00", "1979-05-27", "07:32:00";
  /// a zero offset as "Z", fractional seconds without trailing zeros.
  [[nodiscard]] std::string to_string() const;
  /// Reads the text of any of the four forms ("T", "t" or a blank between
  /// date and time; "Z", "z" or "+hh:mm"); none when it is not one.
  static std::optional<TomlDateTime> parse(std::string_view text);

  friend bool operator==(const TomlDateTime&, const TomlDateTime&) = default;
};

/// The key under which a date-time travels through the record readers: as a
/// map with this one key and the date-time's text. No record has a field of
/// this name, so a record given a date-time reports its first missing field.
inline constexpr std::string_view kTomlDateTimeKey = "$__velk_private_datetime";

/// One TOML value of any kind. Tables keep their keys in ascending byte
/// order, whatever the order in the document.
class TomlValue {
 public:
  enum class Kind : unsigned char { String, Integer, Float, Boolean, DateTime, Array, Table };
  using Array = std::vector<TomlValue>;
  using Table = std::map<std::string, TomlValue>;

  TomlValue() : v_(std::string()) {}
  TomlValue(std::string s) : v_(std::move(s)) {}
  TomlValue(const char* s) : v_(std::string(s)) {}
  TomlValue(std::string_view s) : v_(std::string(s)) {}
  template <std::integral I>
  requires(!std::same_as<I, bool>) TomlValue(I v) : v_(static_cast<std::int64_t>(v)) {}
  TomlValue(double v) : v_(v) {}
  TomlValue(bool v) : v_(v) {}
  TomlValue(TomlDateTime v) : v_(v) {}
  TomlValue(Array v) : v_(std::move(v)) {}
  TomlValue(Table v) : v_(std::move(v)) {}

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }

  // Accessors; each requires the matching kind.
  [[nodiscard]] const std::string& as_string() const { return std::get<0>(v_); }
  [[nodiscard]] std::int64_t as_integer() const { return std::get<1>(v_); }
  [[nodiscard]] double as_float() const { return std::get<2>(v_); }
  [[nodiscard]] bool as_bool() const { return std::get<3>(v_); }
  [[nodiscard]] const TomlDateTime& as_datetime() const { return std::get<4>(v_); }
  [[nodiscard]] const Array& as_array() const { return std::get<5>(v_); }
  [[nodiscard]] Array& as_array() { return std::get<5>(v_); }
  [[nodiscard]] const Table& as_table() const { return std::get<6>(v_); }
  [[nodiscard]] Table& as_table() { return std::get<6>(v_); }

  /// Reads any value from any source (through its buffered form): numbers
  /// become integers or floats, objects tables, and a one-entry map under
  /// `kTomlDateTimeKey` the date-time it holds. A null fails.
  static bool decode(Source& source, TomlValue& out);

  friend bool operator==(const TomlValue&, const TomlValue&) = default;

 private:
  std::variant<std::string, std::int64_t, double, bool, TomlDateTime, Array, Table> v_;
};

using TomlTable = TomlValue::Table;

}  // namespace velk
