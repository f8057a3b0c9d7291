#pragma once

#include <cstdint>
#include <string_view>

namespace velk::detail {

/// What a plain YAML scalar stands for (the forms are listed in yaml_source.h).
struct YamlScalar {
  enum class Kind : unsigned char { Null, Bool, Unsigned, Negative, Float, BigInteger, String };
  Kind kind = Kind::String;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;  ///< below zero
  double float_value = 0;
};

/// The meaning of a plain scalar's text; `BigInteger` is an integer that
/// does not fit in 64 bits.
[[nodiscard]] YamlScalar resolve_plain_scalar(std::string_view text);

}  // namespace velk::detail
