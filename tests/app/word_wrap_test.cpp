/*
 * Checks wrap_words against a table of texts and widths. Lines break at spaces, which vanish at
 * the break, and a word wider than the line is cut. Width counts display columns, not bytes: the
 * 9-byte "tehtävä" fills exactly 7, while each of the four wide characters takes two columns, so
 * they split in pairs at width 5.
 */
#include "app/interactive/word_wrap.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(WordWrap, BreaksAtSpacesAndDropsThemAtTheBreak) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string_view text;
    std::size_t width;
    Lines lines;
  } cases[] = {
      {"Press keys to filter", 80, {"Press keys to filter"}},
      {"Press keys to filter", 10, {"Press keys", "to filter"}},
      {"Press keys to filter", 11, {"Press keys", "to filter"}},
      {"ab  cd", 5, {"ab", "cd"}},
      {"ab  cd", 6, {"ab  cd"}},
      {"  lead", 10, {"  lead"}},  // the first line keeps its leading spaces
      {"a    b", 3, {"a", "b"}},   // a wrapped line never starts with one
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
      {"練習問題", 5, {"練習", "問題"}},
      {"tehtävä äö", 7, {"tehtävä", "äö"}},
      {"trailing   ", 20, {"trailing"}},
      {"", 10, {""}},
      {"   ", 10, {"   "}},
      {"anything", 0, {}},
  };
  // A width of zero yields no lines at all, while empty or all-space text still comes back as one
  // unchanged line.
  for (const auto& c : cases) {
    EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << "'" << c.text << "' at " << c.width;
  }
}

}  // namespace
}  // namespace velk
