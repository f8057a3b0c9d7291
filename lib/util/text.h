#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velk {

/// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

/// True when the bytes are well-formed UTF-8 (no overlong forms, no
/// surrogates, nothing above U+10FFFF). Runs of ASCII pass eight bytes at a time.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// A path in its display form: its text, invalid UTF-8 replaced, no quoting.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

/// A path in quoted form: double quotes, with backslashes, double quotes and
/// control characters escaped.
[[nodiscard]] std::string quoted_path(const std::filesystem::path& path);

}  // namespace velk
