#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

class BufferedValue;

/// Writes compact JSON (no white space) into a string. The caller keeps the
/// structure well-formed: a key before every value inside an object.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& number(std::uint64_t v);
  JsonWriter& number(std::int64_t v);
  JsonWriter& number(std::uint32_t v) { return number(static_cast<std::uint64_t>(v)); }
  JsonWriter& number(std::int32_t v) { return number(static_cast<std::int64_t>(v)); }
  /// Shortest form that reads back the same ("2.0", "1e300"); null when not finite.
  JsonWriter& number(double v);
  JsonWriter& boolean(bool v);
  JsonWriter& null();
  JsonWriter& value(const BufferedValue& v);

 private:
  void separate();

  std::string& out_;
  std::vector<bool> has_items_;  // one per open object or array
  bool after_key_ = false;
};

/// A JSON string literal: quotes, backslashes and control characters below
/// 0x20 escaped (\b \f \n \r \t, others as \u00XX); everything else as is.
void append_json_string(std::string& out, std::string_view text);

/// The compact JSON text of a buffered value.
[[nodiscard]] std::string to_json(const BufferedValue& value);

}  // namespace velk
