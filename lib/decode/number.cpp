/*
 * Turns a reader's Number into what decoding needs: its Unexpected description for messages, a
 * double, or one of four integer types. All four integer overloads share fit, which writes `out`
 * and returns no message when the value fits, and otherwise returns the message text without
 * failing anything itself.
 */
#include "decode/number.h"

#include <limits>

namespace velk {

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::Unsigned:
      return Unexpected::of_unsigned(unsigned_value);
    case Kind::Negative:
      return Unexpected::of_signed(negative_value);
    case Kind::Float:
      return Unexpected::of_float(float_value);
  }
  return {};
}

double Number::to_double() const {
  switch (kind) {
    case Kind::Unsigned:
      return static_cast<double>(unsigned_value);
    case Kind::Negative:
      return static_cast<double>(negative_value);
    case Kind::Float:
      return float_value;
  }
  return 0;
}

namespace {

// An integer fits when it lies within I's range. Out of range gives an invalid value, and a Float
// gives an invalid type even when it is whole: 2.0 into u32 reports "floating point `2.0`".
template <typename I>
std::optional<std::string> fit(const Number& n, I& out, const char* name) {
  using Limits = std::numeric_limits<I>;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.unsigned_value <= static_cast<std::uint64_t>(Limits::max())) {
        out = static_cast<I>(n.unsigned_value);
        return std::nullopt;
      }
      break;
    case Number::Kind::Negative:
      // An unsigned target skips this test, so any Negative falls through to invalid value; -3 as
      // u32 fails there.
      if constexpr (Limits::is_signed) {
        if (n.negative_value >= static_cast<std::int64_t>(Limits::min())) {
          out = static_cast<I>(n.negative_value);
          return std::nullopt;
        }
      }
      break;
    case Number::Kind::Float:
      return messages::invalid_type(n.unexpected(), name);
  }
  return messages::invalid_value(n.unexpected(), name);
}

}  // namespace

std::optional<std::string> number_to_integer(const Number& n, std::uint32_t& out) {
  return fit(n, out, "u32");
}
std::optional<std::string> number_to_integer(const Number& n, std::int32_t& out) {
  return fit(n, out, "i32");
}
std::optional<std::string> number_to_integer(const Number& n, std::uint64_t& out) {
  return fit(n, out, "u64");
}
std::optional<std::string> number_to_integer(const Number& n, std::int64_t& out) {
  return fit(n, out, "i64");
}

}  // namespace velk
