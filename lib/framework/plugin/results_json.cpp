/*
 * Reads a runner's JSON results file whole and decodes it with a caller-supplied reader into a
 * caller-supplied target. Both entry points build their options with results_json_options, so text
 * already in memory is held to the same item cap as a file.
 */
#include "framework/plugin/results_json.h"

namespace velk {

JsonOptions results_json_options(uint64_t item_limit) {
  return JsonOptions{.require_end = false,
                     .item_limit = item_limit,
                     .too_many_items = results_too_many_items("items", item_limit).message()};
}

std::expected<void, DecodeError> decode_results_text_with(std::string_view text, ReadFn read,
                                                          void* target, uint64_t item_limit) {
  return decode_json_with(text, read, target, results_json_options(item_limit));
}

std::expected<void, DecodeError> decode_results_json_with(ByteReader& file, uint64_t limit,
                                                          ReadFn read, void* target,
                                                          uint64_t item_limit) {
  auto text = read_results_text(file, limit);
  if (!text)
    return std::unexpected(DecodeError(FieldPath(), ReaderError{text.error().message(), {}}));
  return decode_results_text_with(*text, read, target, item_limit);
}

}  // namespace velk
