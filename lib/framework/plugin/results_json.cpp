#include "framework/plugin/results_json.h"

#include "decode/json.h"

namespace velk {

std::expected<void, DecodeError> decode_results_json_with(ByteReader& file, uint64_t limit,
                                                          ReadFn read, void* target) {
  auto text = read_results_text(file, limit);
  if (!text)
    return std::unexpected(DecodeError(FieldPath(), ReaderError{text.error().message(), {}}));
  return decode_json_with(*text, read, target);
}

}  // namespace velk
