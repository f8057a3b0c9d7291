/*
 * Parses the service's relaxed RFC 3339 text into a DateTime made of a UTC day count, the seconds
 * of that day, nanoseconds and the text's own offset. DateTime::parse walks the text with small
 * readers (year, field, separator, fraction, offset), each consuming from the front of one
 * string_view and reporting the first problem it meets. Checks that need the whole value (year
 * bounds, days in the month, an offset of a day or more) run only after the end of the text, so a
 * syntax error or trailing input is reported before those. days_from_civil and civil_from_days
 * convert between calendar dates and days since 1970-01-01.
 */
#include "client/date_time.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "decode/source.h"
#include "util/unicode_text.h"

// The service writes its times in the RFC 3339 form of its own platform's
// date library, which accepts more than the RFC (blanks, "UTC", offsets
// without a colon). No library here reads exactly that form with these
// failure texts, hence the small parser below.

namespace velk {

// The texts match the ones the header lists beside each enumerator.
std::string_view date_time_error_message(DateTimeParseError error) {
  switch (error) {
    case DateTimeParseError::OutOfRange:
      return "input is out of range";
    case DateTimeParseError::Invalid:
      return "input contains invalid characters";
    case DateTimeParseError::TooShort:
      return "premature end of input";
    case DateTimeParseError::TrailingInput:
      return "trailing input";
  }
  // Reached only for a value outside the enumeration, which yields an empty view.
  return {};
}

namespace {

using Err = DateTimeParseError;

// The range CivilDate documents; parse checks it only after the whole text is read, while year()
// accepts any int32.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;
constexpr std::int64_t kSecondsPerDay = 86400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// The length of the Unicode white-space character that starts `s`, or 0.
std::size_t space_length(std::string_view s) {
  if (s.empty()) return 0;  // U8_NEXT reads its first byte unchecked
  // At most four bytes, the longest UTF-8 sequence, so only the first character is examined.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s.data(), i, n, c);
  // A malformed sequence gives a negative code point and counts as no space.
  return c >= 0 && is_unicode_white_space(static_cast<char32_t>(c)) ? static_cast<std::size_t>(i)
                                                                    : 0;
}

// Any run of Unicode white space is skipped, including none at all.
void skip_spaces(std::string_view& s) {
  while (std::size_t n = space_length(s)) s.remove_prefix(n);
}

/// One to `max` ASCII digits.
std::expected<std::int64_t, Err> digits(std::string_view& s, std::size_t max) {
  // Empty input reports TooShort and a non-digit first character reports Invalid, so callers can
  // tell the end of the text from a wrong character.
  if (s.empty()) return std::unexpected(Err::TooShort);
  if (!is_digit(s.front())) return std::unexpected(Err::Invalid);
  std::int64_t n = 0;
  std::size_t i = 0;
  // Stops at the first non-digit or after max digits and leaves the rest for the next reader; with
  // max 4, "2024-05" yields 2024 and leaves "-05".
  for (; i < s.size() && i < max && is_digit(s[i]); ++i) {
    const int d = s[i] - '0';
    // Checked before multiplying. It can only trip for a signed year, whose digit count is
    // unbounded.
    if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10)
      return std::unexpected(Err::OutOfRange);
    n = n * 10 + d;
  }
  s.remove_prefix(i);
  return n;
}

/// Blanks, then a number of one to `max` digits within [lo, hi].
std::expected<std::int64_t, Err> field(std::string_view& s, std::size_t max, std::int64_t lo,
                                       std::int64_t hi) {
  skip_spaces(s);
  auto n = digits(s, max);
  // A digits error passes through unchanged. A month of "13" reads fine but fails here with
  // OutOfRange.
  if (n && (*n < lo || *n > hi)) return std::unexpected(Err::OutOfRange);
  return n;
}

/// Blanks, then the character `c`.
std::expected<void, Err> separator(std::string_view& s, char c) {
  skip_spaces(s);
  // An empty text reports TooShort and a wrong character reports Invalid, as in digits.
  if (s.empty()) return std::unexpected(Err::TooShort);
  if (s.front() != c) return std::unexpected(Err::Invalid);
  s.remove_prefix(1);
  return {};
}

/// Four digits, or a sign and any number of them.
std::expected<std::int64_t, Err> year(std::string_view& s) {
  skip_spaces(s);
  std::expected<std::int64_t, Err> y;
  // A signed year may have any number of digits, as in "+10000" or "-0001". Without a sign, one to
  // four digits are read, so "24-01-01" gives year 24.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    y = digits(s, std::numeric_limits<std::size_t>::max());
    if (y && negative) *y = -*y;
  } else {
    y = digits(s, 4);
  }
  // Only the int32 bounds are checked here; kMinYear and kMaxYear come later in parse.
  if (y && (*y < std::numeric_limits<std::int32_t>::min() ||
            *y > std::numeric_limits<std::int32_t>::max()))
    return std::unexpected(Err::OutOfRange);
  return y;
}

/// "." and digits, the first nine of them as nanoseconds; nothing without ".".
std::expected<std::uint32_t, Err> fraction(std::string_view& s) {
  // Without a "." the fraction is zero, not an error.
  if (s.empty() || s.front() != '.') return 0;
  s.remove_prefix(1);
  const std::size_t before = s.size();
  // A "." with no digit after it fails.
  auto n = digits(s, 9);
  if (!n) return std::unexpected(n.error());
  std::int64_t nanos = *n;
  // Scales to nine digits: ".5" reads 5 with one digit used, then is multiplied by 10 eight times,
  // giving 500000000.
  for (std::size_t used = before - s.size(); used < 9; ++used) nanos *= 10;
  while (!s.empty() && is_digit(s.front())) s.remove_prefix(1);
  return static_cast<std::uint32_t>(nanos);
}

/// "UTC" in any case, "Z", or a sign, two digits of hours, any run of ":"
/// and blanks, and two digits of minutes; seconds east of UTC. A day or
/// more is refused only with the date's checks, after the end of the text.
std::expected<std::int32_t, Err> offset(std::string_view& s) {
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  // "UTC" is tested before the emptiness check and in any letter case.
  if (s.size() >= 3 && lower(s[0]) == 'u' && lower(s[1]) == 't' && lower(s[2]) == 'c') {
    s.remove_prefix(3);
    return 0;
  }
  if (s.empty()) return std::unexpected(Err::TooShort);
  if (s.front() == 'Z' || s.front() == 'z') {
    s.remove_prefix(1);
    return 0;
  }
  constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  } else if (s.starts_with(kMinusSign)) {
    negative = true;
    s.remove_prefix(kMinusSign.size());
  } else {
    return std::unexpected(Err::Invalid);
  }
  // Exactly two hour digits, not range-checked here: "+25:00" gives 90000 seconds and fails the
  // day check in parse.
  if (s.size() < 2) return std::unexpected(Err::TooShort);
  if (!is_digit(s[0]) || !is_digit(s[1])) return std::unexpected(Err::Invalid);
  const int hours = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  // Accepts any mix of colons and white space, or none, so "+0530", "+05:30" and "+05 : 30" all
  // read alike.
  for (;;) {
    if (!s.empty() && s.front() == ':') {
      s.remove_prefix(1);
    } else if (std::size_t n = space_length(s)) {
      s.remove_prefix(n);
    } else {
      break;
    }
  }
  if (s.size() < 2) return std::unexpected(Err::TooShort);
  if (!is_digit(s[1]) || !is_digit(s[0])) return std::unexpected(Err::Invalid);
  // A first minute digit above 5 is OutOfRange, which keeps minutes within 00 to 59.
  if (s[0] > '5') return std::unexpected(Err::OutOfRange);
  const int minutes = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  // For example, "-05:30" gives -(18000 + 1800) = -19800.
  const int seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

// Gregorian rule: 1900 is not a leap year, 2000 is. Multiples test correctly for negative years as
// well.
bool is_leap_year(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, which parse ensures through field's range before calling.
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// Days between 1970-01-01 and a date of the proleptic Gregorian calendar
// (H. Hinnant's algorithm, valid for any year that fits).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so that a leap day falls last in its year. For 1970-01-01: y=1969,
  // era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2 ? 1 : 0;
  // Rounds toward minus infinity so negative years land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: 0 gives 1970-01-01, and -1 gives 1969-12-31.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 belong to the next civil year of the March-based count.
  return CivilDate{static_cast<std::int32_t>(y + (m <= 2 ? 1 : 0)), m, d};
}

}  // namespace

std::expected<DateTime, DateTimeParseError> DateTime::parse(std::string_view s) {
  auto y = year(s);
  if (!y) return std::unexpected(y.error());
  if (auto r = separator(s, '-'); !r) return std::unexpected(r.error());
  auto mo = field(s, 2, 1, 12);
  if (!mo) return std::unexpected(mo.error());
  if (auto r = separator(s, '-'); !r) return std::unexpected(r.error());
  auto d = field(s, 2, 1, 31);
  if (!d) return std::unexpected(d.error());

  // Right after the day digits, exactly one "T", "t" or ASCII blank must follow; other white space
  // is refused here.
  if (s.empty()) return std::unexpected(Err::TooShort);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ')
    return std::unexpected(Err::Invalid);
  s.remove_prefix(1);

  auto h = field(s, 2, 0, 23);
  if (!h) return std::unexpected(h.error());
  if (auto r = separator(s, ':'); !r) return std::unexpected(r.error());
  auto mi = field(s, 2, 0, 59);
  if (!mi) return std::unexpected(mi.error());
  if (auto r = separator(s, ':'); !r) return std::unexpected(r.error());
  auto sec = field(s, 2, 0, 60);
  if (!sec) return std::unexpected(sec.error());
  auto nanos = fraction(s);
  if (!nanos) return std::unexpected(nanos.error());
  // White space may stand between the seconds or fraction and the offset.
  skip_spaces(s);

  auto off = offset(s);
  if (!off) return std::unexpected(off.error());
  skip_spaces(s);
  // Anything left after the offset and its trailing blanks is TrailingInput.
  if (!s.empty()) return std::unexpected(Err::TrailingInput);

  const auto month = static_cast<unsigned>(*mo);
  const auto day = static_cast<unsigned>(*d);
  // Date checks run only now, so "2023-02-29T00:00:00Z" parses fully and then fails as OutOfRange.
  if (*y < kMinYear || *y > kMaxYear || day > days_in_month(*y, month) ||
      std::abs(*off) >= kSecondsPerDay)
    return std::unexpected(Err::OutOfRange);

  std::int64_t second = *sec;
  std::uint32_t nano = *nanos;
  // A leap second "23:59:60.5" becomes second 59 with 1,500,000,000 nanoseconds. It stays within
  // the same second and orders after every ordinary instant of second 59.
  if (second == 60) {
    second = 59;
    nano += 1'000'000'000;
  }
  const std::int64_t local =
      days_from_civil(*y, month, day) * kSecondsPerDay + *h * 3600 + *mi * 60 + second;
  // The offset is subtracted: "1970-01-01T00:30+01:00" gives a local 1800, which is -1800 in UTC.
  const std::int64_t utc = local - *off;
  DateTime out;
  // Floor division: -1800 gives (-1800-86399)/86400 = -1, then seconds_ = -1800 + 86400 = 84600,
  // always within 0 to 86399.
  out.days_ = (utc >= 0 ? utc : utc - (kSecondsPerDay - 1)) / kSecondsPerDay;
  out.seconds_ = static_cast<std::uint32_t>(utc - out.days_ * kSecondsPerDay);
  out.nanos_ = nano;
  out.offset_ = *off;
  return out;
}

CivilDate DateTime::utc_date() const { return civil_from_days(days_); }

// out changes only on success. A parse failure is passed to the source as the matching message,
// and its result is returned.
bool DateTime::decode(Source& source, DateTime& out) {
  std::string text;
  if (!source.read_string(text, "an RFC 3339 formatted date and time string")) return false;
  auto parsed = parse(text);
  if (!parsed) return source.fail(std::string(date_time_error_message(parsed.error())));
  out = *parsed;
  return true;
}

}  // namespace velk
