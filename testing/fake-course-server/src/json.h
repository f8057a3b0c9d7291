#pragma once

// A small JSON value for the fake course server: it reads the scenario and the
// control requests, and builds every reply. Numbers keep their literal text so
// that a scenario can hand the client any number exactly as written (huge,
// negative or fractional ones included), which matters for testing decoders.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fakeserver {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Json>;
  using Member = std::pair<std::string, Json>;
  using Object = std::vector<Member>;

  Json() = default;
  static Json null() { return Json(); }
  static Json boolean(bool value);
  static Json integer(std::int64_t value);
  /// A number given by its JSON text; the caller vouches that it is valid.
  static Json number_text(std::string text);
  static Json string(std::string value);
  static Json array(Array items = {});
  static Json object(Object members = {});
  /// A string, or null when the value is absent.
  static Json optional_string(const std::optional<std::string>& value);
  static Json string_array(const std::vector<std::string>& values);

  [[nodiscard]] Kind kind() const;
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_string() const { return kind() == Kind::String; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::Object; }
  [[nodiscard]] bool is_array() const { return kind() == Kind::Array; }

  // Accessors for one kind; they must only be called for that kind.
  [[nodiscard]] bool as_bool() const { return std::get<bool>(value_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<StringBox>(value_).text; }
  [[nodiscard]] const std::string& number() const { return std::get<NumberBox>(value_).text; }
  [[nodiscard]] const Array& items() const { return std::get<Array>(value_); }
  [[nodiscard]] Array& items() { return std::get<Array>(value_); }
  [[nodiscard]] const Object& members() const { return std::get<Object>(value_); }

  /// The non-negative integer value of a number without fraction or exponent.
  [[nodiscard]] std::optional<std::uint64_t> as_unsigned() const;

  /// The member of an object with this key, or nullptr.
  [[nodiscard]] const Json* find(std::string_view key) const;
  /// Replaces the member with this key, or appends it; returns *this.
  Json& set(std::string key, Json value);
  /// Appends to an array; returns *this.
  Json& push(Json value);

  /// Compact JSON text; non-ASCII is written as UTF-8, control characters escaped.
  [[nodiscard]] std::string dump() const;

 private:
  struct StringBox {
    std::string text;
  };
  struct NumberBox {
    std::string text;
  };
  std::variant<std::monostate, bool, NumberBox, StringBox, Array, Object> value_;
};

/// Parses one JSON text (RFC 8259, nothing but white space after the value).
/// Fails with "line L column C: message"; a key given twice in one object fails.
std::expected<Json, std::string> parse_json(std::string_view text);

/// The JSON string literal of a text, quotes included.
std::string json_quote(std::string_view text);

}  // namespace fakeserver
