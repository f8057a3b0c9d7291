/*
 * Decides what the text of a plain YAML scalar stands for: null, boolean, a signed or unsigned
 * integer in decimal, hex (0x), octal (0o) or binary (0b), an integer too large for 64 bits, or a
 * float including .inf and .nan. The checks run in that order: keywords first, then integers,
 * infinities, NaN and float syntax. Text that matches none of them leaves the result at its
 * default kind.
 */
#include "decode/yaml_scalar.h"

#include <locale.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace velk::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // The value 99 exceeds every base, so `parse_magnitude` rejects any character that is not a
  // digit.
  return 99;
}

enum class IntForm : unsigned char { NotInteger, Fits, TooBig };

// The magnitude of a run of digits in `base`; empty or foreign digits make
// it no integer.
IntForm parse_magnitude(std::string_view digits, unsigned base, std::uint64_t& out) {
  if (digits.empty()) return IntForm::NotInteger;
  std::uint64_t value = 0;
  bool too_big = false;
  for (char c : digits) {
    const auto d = static_cast<unsigned>(digit_value(c));
    if (d >= base) return IntForm::NotInteger;
    // After an overflow the scan goes on, so a later foreign digit still yields `NotInteger`
    // rather than `TooBig`; the wrapped value is then ignored.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) too_big = true;
    value = value * base + d;
  }
  out = value;
  return too_big ? IntForm::TooBig : IntForm::Fits;
}

// [-+]? (0x hex | 0o octal | 0b binary | 0 | [1-9][0-9]*)
IntForm parse_integer(std::string_view text, bool& negative, std::uint64_t& magnitude) {
  negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Requiring more than two characters means "0x" with no digits falls through to the leading-zero
  // check and is not an integer. A sign may still come first, as in "-0x10".
  if (text.size() > 2 && text[0] == '0') {
    if (text[1] == 'x') return parse_magnitude(text.substr(2), 16, magnitude);
    if (text[1] == 'o') return parse_magnitude(text.substr(2), 8, magnitude);
    if (text[1] == 'b') return parse_magnitude(text.substr(2), 2, magnitude);
  }
  // A decimal number with a leading zero, such as "012", is not an integer; "0" alone parses as
  // zero.
  if (text.size() > 1 && text[0] == '0') return IntForm::NotInteger;
  return parse_magnitude(text, 10, magnitude);
}

// YAML 1.2: [-+]? (\.[0-9]+ | [0-9]+ (\.[0-9]*)?) ([eE][-+]?[0-9]+)?, with a
// dot or an exponent (plain digits are integers or, with a leading zero,
// text).
bool is_float_text(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
  bool dot = false;
  std::size_t frac_digits = 0;
  if (i < t.size() && t[i] == '.') {
    dot = true;
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  bool exponent = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size() && (dot || exponent);
}

// strtod reads the decimal point of the current locale; ours is always ".".
double parse_float(std::string_view text) {
  // A C locale is created once and reused, so a comma-decimal process locale cannot change how
  // "1.5" is read.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  const std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

}  // namespace

YamlScalar resolve_plain_scalar(std::string_view t) {
  using K = YamlScalar::Kind;
  YamlScalar r;
  if (t.empty() || t == "~" || t == "null" || t == "Null" || t == "NULL") {
    r.kind = K::Null;
    return r;
  }
  if (t == "true" || t == "True" || t == "TRUE" || t == "false" || t == "False" || t == "FALSE") {
    r.kind = K::Bool;
    r.boolean = t.front() == 't' || t.front() == 'T';
    return r;
  }
  bool negative = false;
  std::uint64_t magnitude = 0;
  switch (parse_integer(t, negative, magnitude)) {
    case IntForm::Fits:
      // Minus zero is treated as unsigned 0.
      if (!negative || magnitude == 0) {
        r.kind = K::Unsigned;
        r.unsigned_value = magnitude;
      } else if (magnitude <= std::uint64_t{1} << 63) {
        r.kind = K::Negative;
        r.negative_value = static_cast<std::int64_t>(~magnitude + 1);
      } else {
        r.kind = K::BigInteger;
      }
      return r;
    case IntForm::TooBig:
      r.kind = K::BigInteger;
      return r;
    case IntForm::NotInteger:
      break;
  }
  std::string_view unsigned_text = t;
  bool minus = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    minus = t.front() == '-';
    unsigned_text.remove_prefix(1);
  }
  if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
    r.kind = K::Float;
    r.float_value =
        minus ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return r;
  }
  // NaN is matched without a sign. "-.nan" reaches `is_float_text`, fails it, and remains text.
  if (t == ".nan" || t == ".NaN" || t == ".NAN") {
    r.kind = K::Float;
    r.float_value = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  // Leading zeros are allowed here, so "012.5", "1." and ".5" are floats, while "." is not.
  if (is_float_text(t)) {
    r.kind = K::Float;
    r.float_value = parse_float(t);
  }
  return r;
}

}  // namespace velk::detail
