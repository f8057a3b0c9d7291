#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decode/messages.h"

namespace velk {

/// A number as a reader found it: a non-negative integer, a negative integer,
/// or any other number (a fraction, an exponent, -0, an integer beyond 64 bits).
struct Number {
  enum class Kind : unsigned char { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;

  static Number of_unsigned(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0}; }
  static Number of_negative(std::int64_t v) { return {Kind::Negative, 0, v, 0}; }
  static Number of_float(double v) { return {Kind::Float, 0, 0, v}; }

  [[nodiscard]] Unexpected unexpected() const;
  /// The value as a 64-bit float (integers converted).
  [[nodiscard]] double to_double() const;
};

/// Fits a number into an integer type. Returns the failure message: an
/// invalid value for an integer out of range, an invalid type for any other
/// number; the expectation is the type's name ("u32", "i64", ...).
std::optional<std::string> number_to_integer(const Number& n, std::uint32_t& out);
std::optional<std::string> number_to_integer(const Number& n, std::int32_t& out);
std::optional<std::string> number_to_integer(const Number& n, std::uint64_t& out);
std::optional<std::string> number_to_integer(const Number& n, std::int64_t& out);

}  // namespace velk
