#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

/// Breaks the text into lines of at most `width` columns at spaces; a word
/// wider than a line is broken inside. The spaces where a line breaks are
/// dropped, so no wrapped line starts with one; the first line keeps its
/// leading spaces. No lines for width 0.
[[nodiscard]] std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

}  // namespace velk
