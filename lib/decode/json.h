#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include "decode/buffered_source.h"
#include "decode/decode_error.h"
#include "decode/json_reader.h"
#include "decode/read.h"

namespace velk {

struct JsonOptions {
  /// Refuse anything but white space after the value ("trailing
  /// characters"); by default the text after it is not looked at.
  bool require_end = false;
  /// The most array elements read in the whole document, all arrays
  /// together (see `JsonReader::limit_items`); none by default.
  std::uint64_t item_limit = std::numeric_limits<std::uint64_t>::max();
  /// The failure past `item_limit`; by default "more than {item_limit}
  /// array elements".
  std::string too_many_items = {};
};

/// Reads one JSON value from `text` with `read` into `target`.
std::expected<void, DecodeError> decode_json_with(std::string_view text, ReadFn read, void* target,
                                                  JsonOptions options = {});

/// Reads the JSON text as a T (see `read_value` for the types).
template <typename T>
std::expected<T, DecodeError> decode_json(std::string_view text, JsonOptions options = {}) {
  T value{};
  if (auto r = decode_json_with(text, &read_thunk<T>, &value, options); !r)
    return std::unexpected(std::move(r.error()));
  return value;
}

/// Reads one complete JSON value into a tree.
inline std::expected<BufferedValue, DecodeError> buffer_json(std::string_view text,
                                                             JsonOptions options = {}) {
  return decode_json<BufferedValue>(text, options);
}

/// Reads a buffered value as a T; failures have neither path nor position.
std::expected<void, DecodeError> decode_buffered_with(const BufferedValue& value, ReadFn read,
                                                      void* target);

template <typename T>
std::expected<T, DecodeError> decode_buffered(const BufferedValue& value) {
  T out{};
  if (auto r = decode_buffered_with(value, &read_thunk<T>, &out); !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

}  // namespace velk
