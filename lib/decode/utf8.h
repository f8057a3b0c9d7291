#pragma once

#include <string_view>

namespace velk {

/// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF). Runs of ASCII are passed eight bytes at a time.
[[nodiscard]] bool is_valid_utf8_fast(std::string_view bytes);

}  // namespace velk
