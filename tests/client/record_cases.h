#pragma once

// Tables of decoding cases for the service's reply records: a JSON text and
// the whole error text it gives (or that it decodes), read from the text or
// through a buffered value, and a small builder of JSON objects for records
// with many fields.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decode/json.h"

namespace velk::client_test {

inline constexpr std::string_view kDecoded = "<decoded>";

struct DecodeCase {
  std::string text;
  std::string error;  // the whole message, or kDecoded
};

/// The error text of reading `text` as a T, or kDecoded.
template <typename T>
std::string json_error(std::string_view text) {
  auto r = decode_json<T>(text);
  return r ? std::string(kDecoded) : r.error().message();
}

/// As `json_error`, the value first buffered whole and then read as a T
/// (no positions): how the status reply's records are read.
template <typename T>
std::string buffered_error(std::string_view text) {
  auto value = buffer_json(text);
  if (!value) return "not JSON: " + value.error().message();
  auto r = decode_buffered<T>(*value);
  return r ? std::string(kDecoded) : r.error().message();
}

template <typename T>
void expect_json_errors(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(json_error<T>(c.text), c.error) << c.text;
}

template <typename T>
void expect_buffered_errors(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(buffered_error<T>(c.text), c.error) << c.text;
}

/// A JSON object as its entries' raw texts, in order; changed copies make
/// the cases of a table.
class JsonFields {
 public:
  using Entry = std::pair<std::string, std::string>;

  JsonFields(std::initializer_list<Entry> entries) : entries_(entries) {}

  /// The value of `key` replaced (in its place), or appended.
  [[nodiscard]] JsonFields with(const std::string& key, std::string raw) const {
    JsonFields out = *this;
    for (auto& e : out.entries_) {
      if (e.first == key) {
        e.second = std::move(raw);
        return out;
      }
    }
    out.entries_.emplace_back(key, std::move(raw));
    return out;
  }
  /// Appended even when the key is there already.
  [[nodiscard]] JsonFields plus(const std::string& key, std::string raw) const {
    JsonFields out = *this;
    out.entries_.emplace_back(key, std::move(raw));
    return out;
  }
  [[nodiscard]] JsonFields without(const std::vector<std::string_view>& keys) const {
    JsonFields out;
    for (const auto& e : entries_) {
      bool drop = false;
      for (auto k : keys) drop = drop || e.first == k;
      if (!drop) out.entries_.push_back(e);
    }
    return out;
  }
  /// `{"k":v,...}`
  [[nodiscard]] std::string object() const {
    std::string out = "{";
    for (const auto& [k, v] : entries_) {
      if (out.size() > 1) out += ",";
      out += "\"" + k + "\":" + v;
    }
    return out + "}";
  }
  /// `[v,...]`: the values in order, as a record's array form.
  [[nodiscard]] std::string array() const {
    std::string out = "[";
    for (const auto& e : entries_) {
      if (out.size() > 1) out += ",";
      out += e.second;
    }
    return out + "]";
  }
  /// The array form without its last `n` values.
  [[nodiscard]] std::string array_dropping_last(std::size_t n) const {
    JsonFields out = *this;
    out.entries_.resize(entries_.size() - n);
    return out.array();
  }

 private:
  JsonFields() = default;
  std::vector<Entry> entries_;
};

}  // namespace velk::client_test

namespace velk::client_test {

/// " at line 1 column {n}": the position part of a one-line text's error.
inline std::string at_column(std::size_t n) { return " at line 1 column " + std::to_string(n); }

/// The column of a one-line text's last character (its closing bracket).
inline std::string at_end(std::string_view text) { return at_column(text.size()); }

}  // namespace velk::client_test

namespace velk::client_test {

/// `[{elements}]`.
inline std::string in_array(std::string_view elements) {
  std::string out;
  out.reserve(elements.size() + 2);
  out += '[';
  out += elements;
  out += ']';
  return out;
}

}  // namespace velk::client_test
