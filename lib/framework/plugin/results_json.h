#pragma once

#include <cstdint>
#include <expected>

#include "decode/decode_error.h"
#include "decode/read.h"
#include "framework/plugin/results_file.h"
#include "util/byte_reader.h"

namespace velk {

/// A runner's JSON results file read whole (`read_results_text`) and decoded
/// with `read` into `target`. A failed read, a file over `limit` included,
/// is a decoding error without a path, as any other fault of the file is.
std::expected<void, DecodeError> decode_results_json_with(ByteReader& file, uint64_t limit,
                                                          ReadFn read, void* target);

/// `decode_results_json_with` into a T (see `read_value` for the types).
template <typename T>
std::expected<T, DecodeError> decode_results_json(ByteReader& file, uint64_t limit) {
  T value{};
  if (auto decoded = decode_results_json_with(file, limit, &read_thunk<T>, &value); !decoded)
    return std::unexpected(std::move(decoded.error()));
  return value;
}

}  // namespace velk
