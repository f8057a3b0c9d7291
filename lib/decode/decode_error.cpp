/*
 * Formats decoding failures. The reader's message gets its line and column when a position is
 * known, and the field path is put in front when it holds a key or an index. The debug form always
 * shows the path, the message and both position fields.
 */
#include "decode/decode_error.h"

#include <fmt/format.h>

namespace velk {

std::string ReaderError::to_string() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

std::string DecodeError::message() const {
  if (!path_.has_named_segment()) return error_.to_string();
  return fmt::format("{}: {}", path_.to_string(), error_.to_string());
}

std::string DecodeError::debug() const {
  std::string pos = error_.position ? fmt::format("line: {}, column: {}", error_.position->line,
                                                  error_.position->column)
                                    : std::string("line: None, column: None");
  return fmt::format("DecodeError {{ path: {}, message: {}, {} }}", debug_quote(path_.to_string()),
                     debug_quote(error_.message), pos);
}

}  // namespace velk
