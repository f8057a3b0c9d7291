#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk {

/// A value that a reader met where it wanted something else, as the
/// invalid-type and invalid-value messages describe it.
struct Unexpected {
  enum class Kind : unsigned char {
    Null,
    Bool,
    Unsigned,
    Signed,
    Float,
    String,
    Sequence,
    Map,
    UnitVariant,
    Other,  ///< `text` is shown as it stands
  };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;  ///< the string of `String`, the description of `Other`

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b) {
    return make(Kind::Bool, [&](Unexpected& u) { u.boolean = b; });
  }
  static Unexpected of_unsigned(std::uint64_t v) {
    return make(Kind::Unsigned, [&](Unexpected& u) { u.unsigned_value = v; });
  }
  static Unexpected of_signed(std::int64_t v) {
    return make(Kind::Signed, [&](Unexpected& u) { u.signed_value = v; });
  }
  static Unexpected of_float(double v) {
    return make(Kind::Float, [&](Unexpected& u) { u.float_value = v; });
  }
  static Unexpected of_string(std::string_view s) {
    return make(Kind::String, [&](Unexpected& u) { u.text = s; });
  }
  static Unexpected sequence() {
    return make(Kind::Sequence, [](Unexpected&) {});
  }
  static Unexpected map() {
    return make(Kind::Map, [](Unexpected&) {});
  }
  static Unexpected unit_variant() {
    return make(Kind::UnitVariant, [](Unexpected&) {});
  }
  static Unexpected other(std::string_view description) {
    return make(Kind::Other, [&](Unexpected& u) { u.text = description; });
  }

  /// "null", "boolean `true`", "integer `5`", "floating point `2.0`",
  /// "string \"abc\"", "sequence", "map", "unit variant".
  [[nodiscard]] std::string describe() const;

 private:
  template <typename F>
  static Unexpected make(Kind k, F&& set) {
    Unexpected u;
    u.kind = k;
    set(u);
    return u;
  }
};

/// The shortest decimal text that reads back as `v`: positional with at least
/// one fractional digit ("2.0", "0.001") while the exponent is small, else
/// "1e300" / "1.5e-7". Also the form of numbers the JSON writer emits.
[[nodiscard]] std::string format_float(double v);

namespace messages {

[[nodiscard]] std::string invalid_type(const Unexpected& found, std::string_view expecting);
[[nodiscard]] std::string invalid_value(const Unexpected& found, std::string_view expecting);
/// "invalid length {n}, expected {expecting}".
[[nodiscard]] std::string invalid_length(std::size_t n, std::string_view expecting);
[[nodiscard]] std::string missing_field(std::string_view key);
[[nodiscard]] std::string duplicate_field(std::string_view key);
/// "unknown field `{key}`, expected one of `a`, `b`" (or "there are no fields").
[[nodiscard]] std::string unknown_field(std::string_view key,
                                        std::span<const std::string_view> known);
/// "unknown variant `{name}`, expected `A` or `B`" (one of ..., for three or more).
[[nodiscard]] std::string unknown_variant(std::string_view name,
                                          std::span<const std::string_view> known);
[[nodiscard]] std::string untagged_mismatch(std::string_view enum_name);
/// "{n} element(s) in sequence": the expectation for an array with elements left over.
[[nodiscard]] std::string elements_in_sequence(std::size_t n);
/// "{base} with {n} element(s)": the expectation of a record given as an array.
[[nodiscard]] std::string with_elements(std::string_view base, std::size_t n);

}  // namespace messages
}  // namespace velk
