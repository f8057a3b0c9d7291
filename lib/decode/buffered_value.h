#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk {

/// One complete JSON value read into an owned tree, so that it can be read
/// more than once (untagged alternatives, flattened records) or kept raw.
/// Numbers keep the reader's classification; objects keep their entries in
/// document order, a repeated key twice.
class BufferedValue {
 public:
  enum class Kind : unsigned char { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  using Array = std::vector<BufferedValue>;
  using Entry = std::pair<std::string, BufferedValue>;
  using Object = std::vector<Entry>;

  BufferedValue() = default;  ///< null

  static BufferedValue null() { return {}; }
  static BufferedValue of_bool(bool b) { return BufferedValue(Storage(std::in_place_index<1>, b)); }
  /// A non-negative integer.
  static BufferedValue of_unsigned(std::uint64_t v) {
    return BufferedValue(Storage(std::in_place_index<2>, v));
  }
  /// A negative integer (callers keep non-negative ones unsigned).
  static BufferedValue of_negative(std::int64_t v) {
    return BufferedValue(Storage(std::in_place_index<3>, v));
  }
  static BufferedValue of_float(double v) {
    return BufferedValue(Storage(std::in_place_index<4>, v));
  }
  static BufferedValue of_string(std::string s) {
    return BufferedValue(Storage(std::in_place_index<5>, std::move(s)));
  }
  static BufferedValue of_array(Array a) {
    return BufferedValue(Storage(std::in_place_index<6>, std::move(a)));
  }
  static BufferedValue of_object(Object o) {
    return BufferedValue(Storage(std::in_place_index<7>, std::move(o)));
  }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }

  // Accessors; each requires the matching kind.
  [[nodiscard]] bool as_bool() const { return std::get<1>(v_); }
  [[nodiscard]] std::uint64_t as_unsigned() const { return std::get<2>(v_); }
  [[nodiscard]] std::int64_t as_negative() const { return std::get<3>(v_); }
  [[nodiscard]] double as_float() const { return std::get<4>(v_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<5>(v_); }
  [[nodiscard]] const Array& as_array() const { return std::get<6>(v_); }
  [[nodiscard]] Array& as_array() { return std::get<6>(v_); }
  [[nodiscard]] const Object& as_object() const { return std::get<7>(v_); }
  [[nodiscard]] Object& as_object() { return std::get<7>(v_); }

  /// The value of the first entry with `key`; nullptr when this is no object
  /// or has no such key.
  [[nodiscard]] const BufferedValue* find(std::string_view key) const;

  friend bool operator==(const BufferedValue&, const BufferedValue&) = default;

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  explicit BufferedValue(Storage v) : v_(std::move(v)) {}

  Storage v_;
};

}  // namespace velk
