#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string_view>

namespace velk {

class Source;

/// Why a date-and-time text was refused.
enum class DateTimeParseError {
  OutOfRange,    ///< "input is out of range"
  Invalid,       ///< "input contains invalid characters"
  TooShort,      ///< "premature end of input"
  TrailingInput  ///< "trailing input"
};

[[nodiscard]] std::string_view date_time_error_message(DateTimeParseError error);

/// A UTC calendar date; years may lie from -262143 to 262142.
struct CivilDate {
  std::int32_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

/// A date and time of the service: an instant together with the UTC offset
/// that its text was written in. Equal and ordered by the instant alone.
class DateTime {
 public:
  /// 1970-01-01T00:00:00Z.
  DateTime() = default;

  /// Reads the RFC 3339 form the service writes, with the relaxations that
  /// its servers produce: "T", "t" or a blank between date and time, blanks
  /// before numbers and separators, "Z", "UTC" in any case, "+hh:mm",
  /// "+hhmm" or "+hh mm" (also with U+2212 as the minus), a fraction of any
  /// length (cut to nanoseconds). A second of 60 is a leap second: it is
  /// held as second 59 with a nanosecond count of a billion or more.
  static std::expected<DateTime, DateTimeParseError> parse(std::string_view text);

  /// A JSON string in the form of `parse`; another value fails against
  /// "an RFC 3339 formatted date and time string".
  static bool decode(Source& source, DateTime& out);

  [[nodiscard]] CivilDate utc_date() const;
  /// Seconds since midnight UTC, 0 to 86399.
  [[nodiscard]] std::uint32_t utc_seconds_of_day() const { return seconds_; }
  /// 0 to 999,999,999, or up to 1,999,999,999 within a leap second.
  [[nodiscard]] std::uint32_t nanosecond() const { return nanos_; }
  /// The offset of the text, seconds east of UTC (-86399 to 86399).
  [[nodiscard]] std::int32_t offset_seconds() const { return offset_; }
  /// Whole seconds since 1970-01-01T00:00:00Z.
  [[nodiscard]] std::int64_t unix_seconds() const {
    return days_ * 86400 + static_cast<std::int64_t>(seconds_);
  }

  friend bool operator==(const DateTime& a, const DateTime& b) {
    return a.days_ == b.days_ && a.seconds_ == b.seconds_ && a.nanos_ == b.nanos_;
  }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    if (auto c = a.days_ <=> b.days_; c != 0) return c;
    if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  std::int64_t days_ = 0;  // of the UTC date, counted from 1970-01-01
  std::uint32_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace velk
