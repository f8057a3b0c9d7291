#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "decode/decode_error.h"
#include "decode/json.h"
#include "decode/read.h"
#include "framework/plugin/results_file.h"
#include "util/byte_reader.h"

namespace velk {

/// How a runner's JSON results are decoded: at most `item_limit` array
/// elements in the whole file, all arrays together (tests, points,
/// stack-trace lines, ...), the one past them refused with
/// `results_too_many_items("items", item_limit)`'s message before it is
/// read.
[[nodiscard]] JsonOptions results_json_options(uint64_t item_limit = kResultsItemLimit);

/// `text`, a runner's whole results file, decoded with `read` into `target`
/// within `results_json_options(item_limit)`.
std::expected<void, DecodeError> decode_results_text_with(std::string_view text, ReadFn read,
                                                          void* target,
                                                          uint64_t item_limit = kResultsItemLimit);

/// A runner's JSON results file read whole (`read_results_text`) and decoded
/// with `read` into `target` as `decode_results_text_with` does. A failed
/// read, a file over `limit` included, is a decoding error without a path,
/// as any other fault of the file is.
std::expected<void, DecodeError> decode_results_json_with(ByteReader& file, uint64_t limit,
                                                          ReadFn read, void* target,
                                                          uint64_t item_limit = kResultsItemLimit);

/// `decode_results_json_with` into a T (see `read_value` for the types).
template <typename T>
std::expected<T, DecodeError> decode_results_json(ByteReader& file, uint64_t limit,
                                                  uint64_t item_limit = kResultsItemLimit) {
  T value{};
  if (auto decoded = decode_results_json_with(file, limit, &read_thunk<T>, &value, item_limit);
      !decoded)
    return std::unexpected(std::move(decoded.error()));
  return value;
}

}  // namespace velk
