#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "util/error.h"

namespace velk {

/// Why a text is not a decimal integer of the wanted width.
class ParseIntError final : public Error {
 public:
  enum class Kind {
    Empty,         ///< "cannot parse integer from empty string"
    InvalidDigit,  ///< "invalid digit found in string"
    PosOverflow,   ///< "number too large to fit in target type"
  };

  explicit ParseIntError(Kind kind) : kind_(kind) {}

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
};

/// Decimal digits with one optional leading "+", nothing trimmed: a sign
/// alone, a "-" or any other non-digit is `InvalidDigit`. Digits are taken
/// from the left, so overflow wins over a bad character after it.
std::expected<std::uint32_t, ParseIntError> parse_u32(std::string_view text);

}  // namespace velk
