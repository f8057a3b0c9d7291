/*
 * Runs a ReadFn over JSON text or over a buffered tree and turns the source's recorded failure
 * into a DecodeError. With require_end unset, text after the first complete value is not looked
 * at.
 */
#include "decode/json.h"

namespace velk {

std::expected<void, DecodeError> decode_json_with(std::string_view text, ReadFn read, void* target,
                                                  JsonOptions options) {
  JsonReader reader(text);
  reader.limit_items(options.item_limit, std::move(options.too_many_items));
  if (read(reader, target) && (!options.require_end || reader.finish())) return {};
  return std::unexpected(reader.failure().to_error());
}

std::expected<void, DecodeError> decode_buffered_with(const BufferedValue& value, ReadFn read,
                                                      void* target) {
  BufferedSource source(value);
  if (read(source, target)) return {};
  return std::unexpected(source.failure().to_error());
}

}  // namespace velk
