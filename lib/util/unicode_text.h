#pragma once

#include <string>
#include <string_view>

namespace velk {

/// Full Unicode lower-casing (root locale; one character may become
/// several). Text that is not valid UTF-8 comes back unchanged.
[[nodiscard]] std::string to_lower_full(std::string_view text);

/// The text without Unicode white space (the White_Space property) at
/// either end. Stops at a byte that does not start valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace velk
