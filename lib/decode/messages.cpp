/*
 * Builds the readable text of decoding failures. describe() turns the offending value into a
 * phrase, and the functions in messages place such phrases, names or counts into fixed sentences.
 * format_float is the one spelling of doubles used in these messages and in JsonWriter's output.
 */
#include "decode/messages.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "util/error.h"

namespace velk {

// Strings are debug-quoted, while Kind::Other returns its text unchanged as a ready-made
// description.
std::string Unexpected::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return fmt::format("boolean `{}`", boolean);
    case Kind::Unsigned:
      return fmt::format("integer `{}`", unsigned_value);
    case Kind::Signed:
      return fmt::format("integer `{}`", signed_value);
    case Kind::Float:
      return fmt::format("floating point `{}`", format_float(float_value));
    case Kind::String:
      return "string " + debug_quote(text);
    case Kind::Sequence:
      return "sequence";
    case Kind::Map:
      return "map";
    case Kind::UnitVariant:
      return "unit variant";
    case Kind::Other:
      return std::string(text);
  }
  return {};
}

std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Zero is handled here because the digit layout below needs at least one nonzero digit, and the
  // sign is kept so that -0.0 stays distinct.
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";

  // Shortest round-trip digits, then laid out by the decimal exponent.
  char buf[64];
  // to_chars given only a format and no precision writes the shortest digits that read back to the
  // same double, for example "1.25e+02" for 125.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // Splits the mantissa from the exponent, so "1.25e+02" gives the digits "125" and exp10 2.
  const auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

  const int length = static_cast<int>(digits.size());
  // kk is the number of digits before the decimal point and k is the number of zeros to pad: for
  // 125, kk is 3 and k is 0.
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;
  // Whole numbers with up to 16 integer digits are written in full. 1e15 gives digits "1", kk 16
  // and k 15, so the output is "1000000000000000.0". 1e16 has kk 17 and falls through to the
  // exponent form.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // Exponent form with no plus sign and no padding: 1e300 gives "1e300", and 1.5e-7 gives
    // "1.5e-7".
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", kk - 1);
  }
  return out;
}

namespace messages {

std::string invalid_type(const Unexpected& found, std::string_view expecting) {
  return fmt::format("invalid type: {}, expected {}", found.describe(), expecting);
}

std::string invalid_value(const Unexpected& found, std::string_view expecting) {
  return fmt::format("invalid value: {}, expected {}", found.describe(), expecting);
}

std::string invalid_length(std::size_t n, std::string_view expecting) {
  return fmt::format("invalid length {}, expected {}", n, expecting);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
  }
  return out;
}

}  // namespace

std::string unknown_field(std::string_view key, std::span<const std::string_view> known) {
  // An empty list of known names gets its own sentence, because one_of would otherwise format an
  // empty list.
  if (known.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  return fmt::format("unknown field `{}`, expected {}", key, one_of(known));
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> known) {
  if (known.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  return fmt::format("unknown variant `{}`, expected {}", name, one_of(known));
}

std::string untagged_mismatch(std::string_view enum_name) {
  return fmt::format("data did not match any variant of untagged enum {}", enum_name);
}

std::string elements_in_sequence(std::size_t n) {
  // Only n == 1 is singular, so 0 gives "0 elements".
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

std::string with_elements(std::string_view base, std::size_t n) {
  return fmt::format("{} with {} element{}", base, n, n == 1 ? "" : "s");
}

}  // namespace messages
}  // namespace velk
