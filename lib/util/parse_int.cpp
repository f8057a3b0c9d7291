/*
 * Maps each ParseIntError kind to a fixed message and debug text, and parses an unsigned 32-bit
 * decimal that may start with a single '+'.
 */
#include "util/parse_int.h"

#include <fmt/format.h>

#include <limits>

namespace velk {

std::string ParseIntError::message() const {
  switch (kind_) {
    case Kind::Empty:
      return "cannot parse integer from empty string";
    case Kind::InvalidDigit:
      return "invalid digit found in string";
    case Kind::PosOverflow:
      return "number too large to fit in target type";
  }
  // Reached only for a kind value outside the named enumerators, since the switch returns for each
  // of them.
  return {};
}

std::string ParseIntError::debug() const {
  const char* name = "Empty";
  if (kind_ == Kind::InvalidDigit) name = "InvalidDigit";
  if (kind_ == Kind::PosOverflow) name = "PosOverflow";
  return fmt::format("ParseIntError {{ kind: {} }}", name);
}

std::expected<std::uint32_t, ParseIntError> parse_u32(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseIntError(ParseIntError::Kind::Empty));
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(ParseIntError(ParseIntError::Kind::InvalidDigit));
  }
  // Accumulating in 64 bits lets each step be checked before it can wrap: "4294967295" fits, while
  // "4294967296" passes kMax at its last digit.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::unexpected(ParseIntError(ParseIntError::Kind::InvalidDigit));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so "9999999999x" returns PosOverflow before the 'x' is seen.
    if (value > kMax) return std::unexpected(ParseIntError(ParseIntError::Kind::PosOverflow));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace velk
