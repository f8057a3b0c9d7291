#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// Columns a code point takes on a terminal: 0 for combining and format
/// marks, 2 for wide and full-width East Asian characters, else 1.
[[nodiscard]] std::size_t code_point_width(char32_t code_point);

/// Columns the text takes on one terminal line (invalid UTF-8 counts as one
/// replacement character per bad sequence).
[[nodiscard]] std::size_t display_width(std::string_view text);

/// The longest prefix of the text that fits in `columns`, never cutting a
/// character or separating it from the marks that combine with it.
[[nodiscard]] std::string_view truncate_to_width(std::string_view text, std::size_t columns);

/// The longest prefix of at most `max_bytes` bytes that ends on a character
/// boundary of the UTF-8 text.
[[nodiscard]] std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

/// The code points of a UTF-8 text, each as its own string (U+FFFD for
/// each bad sequence).
[[nodiscard]] std::vector<std::string> split_code_points(std::string_view text);

/// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value
/// beyond U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace velk
