#pragma once

#include <expected>
#include <string_view>

#include "decode/decode_error.h"
#include "decode/read.h"
#include "decode/toml_value.h"

// Reading records from TOML text (toml++ parses; the record rules are those
// of record.h). What TOML adds to them:
// - a syntax error (a key defined twice included) fails with an empty path;
// - a record may be given as a table, an inline table, or an array of its
//   field values in order, extra elements ignored;
// - a date-time reaches a field as a one-entry map (see `kTomlDateTimeKey`):
//   a string or number field sees "map", a record misses its first field;
// - keys are visited in document order, so the first fault in the text is
//   the one reported.
//
// The reader error's message is framed with the failing value's place when
// it has one (the whole document, for failures of the root table, has none):
//
//   TOML parse error at line 3, column 6
//     |
//   3 | id = -1
//     |      ^^
//   invalid value: integer `-1`, expected u32
//
// Every line ends with a line feed. Columns count characters; the carets
// cover the value's text on its first line. Without a place the message
// stands alone, followed by "in `{path}`" when the path is not empty.

namespace velk {

/// Reads the whole TOML document `text` (UTF-8; a leading byte-order mark is
/// skipped) with `read` into `target`.
std::expected<void, DecodeError> decode_toml_with(std::string_view text, ReadFn read, void* target);

/// Reads the TOML document as a T (see `read_value` for the types).
template <typename T>
std::expected<T, DecodeError> decode_toml(std::string_view text) {
  T value{};
  if (auto r = decode_toml_with(text, &read_thunk<T>, &value); !r)
    return std::unexpected(std::move(r.error()));
  return value;
}

}  // namespace velk
