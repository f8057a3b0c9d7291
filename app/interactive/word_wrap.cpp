/*
 * Breaks text into lines at spaces by display width, splitting overlong words between code points.
 * It walks the text once, counting runs of spaces and handing each word to `place_word`. That
 * lambda either joins the word onto the current line or closes the line and starts a new one.
 */
#include "app/interactive/word_wrap.h"

#include "app/terminal/terminal_text.h"

namespace velk {

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  std::string line;
  std::size_t line_width = 0;
  // Pending spaces are added only when the next word fits on the same line, so trailing spaces at
  // the end of the text are never written.
  std::size_t spaces = 0;  // spaces seen since the last word, not yet placed

  auto place_word = [&](std::string_view word) {
    std::size_t word_width = display_width(word);
    // Example, width 5: for "ab cd", 2 + 1 + 2 = 5 fits, so the result is the single line "ab cd".
    if (line_width + spaces + word_width <= width) {
      line.append(spaces, ' ');
      line += word;
      line_width += spaces + word_width;
      spaces = 0;
      return;
    }
    // The spaces at a break are dropped, so the new line starts with the word itself.
    spaces = 0;
    if (line_width > 0) {
      lines.push_back(std::move(line));
      line.clear();
      line_width = 0;
    }
    // Too wide for any line: fill lines with its characters.
    for (const auto& ch : split_code_points(word)) {
      std::size_t w = display_width(ch);
      // The `line_width > 0` test puts a character wider than `width` alone on a line instead of
      // looping without progress.
      if (line_width + w > width && line_width > 0) {
        lines.push_back(std::move(line));
        line.clear();
        line_width = 0;
      }
      line += ch;
      line_width += w;
    }
  };

  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++spaces;
      ++i;
      continue;
    }
    auto end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    place_word(text.substr(i, end - i));
    i = end;
  }
  // Text made only of spaces keeps up to `width` of them, for example "   " at width 2 gives "  ".
  if (lines.empty() && line.empty() && spaces > 0) line.append(std::min(spaces, width), ' ');
  // Empty text still yields one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace velk
