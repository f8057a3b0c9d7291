#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

/// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

/// How many of the last bytes (0 to 3) start a UTF-8 sequence that the
/// bytes end too early to complete, so that text read in pieces can be
/// decoded up to them and they carried on to the next piece.
[[nodiscard]] size_t utf8_incomplete_tail(std::string_view bytes);

/// True when the bytes are well-formed UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF). Runs of ASCII pass eight bytes at a time.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// True for a control character: C0 (below U+0020), DEL (U+007F) and C1
/// (U+0080 to U+009F).
[[nodiscard]] constexpr bool is_control_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

/// True when the UTF-8 text holds a control character.
[[nodiscard]] bool has_control_character(std::string_view text);

/// The text made safe to write to a terminal: invalid UTF-8 replaced, tab as
/// a space, every other control character as U+FFFD so that outside text
/// can never send an escape sequence or ring the bell. Line ends are kept
/// when `keep_line_ends` is set and become spaces otherwise.
[[nodiscard]] std::string sanitize_terminal_text(std::string_view text, bool keep_line_ends);

/// A path in its display form: its text, invalid UTF-8 replaced, no quoting.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

/// A path in quoted form: double quotes, with backslashes, double quotes and
/// control characters escaped.
[[nodiscard]] std::string quoted_path(const std::filesystem::path& path);

}  // namespace velk
