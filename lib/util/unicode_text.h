#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// Full Unicode lower-casing (root locale; one character may become
/// several). Text that is not valid UTF-8 comes back unchanged.
[[nodiscard]] std::string to_lower_full(std::string_view text);

/// True for a character with the White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

/// The text without Unicode white space (the White_Space property) at
/// either end. Stops at a byte that does not start valid UTF-8.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);

/// The pieces of valid UTF-8 text between runs of Unicode white space (the
/// White_Space property), empty pieces dropped, in order, the first
/// `at_most` of them. Views into `text`.
[[nodiscard]] std::vector<std::string_view> split_unicode_white_space(std::string_view text,
                                                                      size_t at_most = SIZE_MAX);

}  // namespace velk
