#include "app/terminal/terminal_text.h"

#include <gtest/gtest.h>

#include "util/icu_api.h"

namespace velk {
namespace {

TEST(TerminalText, DisplayWidthCountsColumns) {
  struct Case {
    std::string_view text;
    std::size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"äöü", 3},
      {"e\xCC\x81", 1},     // e and a combining acute accent
      {"練習", 4},          // wide
      {"ＡＢ", 4},          // full-width Latin
      {"\xE2\x80\x8B", 0},  // zero-width space
      {"a\377b", 3},        // a bad byte counts as one replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

// ASCII widths are answered without ICU: they must be what its properties say.
TEST(TerminalText, AsciiWidthsAgreeWithIcu) {
  const IcuApi& api = icu();
  for (char32_t c = 1; c < 0x80; ++c) {
    const auto u = static_cast<UChar32>(c);
    const auto category = api.char_type(u);
    const auto east_asian = api.int_property_value(u, UCHAR_EAST_ASIAN_WIDTH);
    const std::size_t expected =
        category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR
            ? 0
        : east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2
                                                                  : 1;
    EXPECT_EQ(code_point_width(c), expected) << static_cast<int>(c);
  }
}

TEST(TerminalText, TruncateToWidthKeepsWholeCharacters) {
  struct Case {
    std::string_view text;
    std::size_t columns;
    std::string_view expected;
  } cases[] = {
      {"hello", 10, "hello"},
      {"hello", 3, "hel"},
      {"hello", 0, ""},
      {"Ladataan 練習問題", 12, "Ladataan 練"},  // the next wide character would need 2
      {"Ladataan 練習問題", 13, "Ladataan 練習"},
      {"e\u0301e\u0301", 1, "e\u0301"},  // the mark stays with its letter
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_width(c.text, c.columns), c.expected) << c.text;
}

TEST(TerminalText, Utf8PrefixEndsOnCharacterBoundary) {
  struct Case {
    std::string_view text;
    std::size_t max_bytes;
    std::string_view expected;
  } cases[] = {
      {"abcdef", 4, "abcd"}, {"abc", 10, "abc"},
      {"aä", 2, "a"},  // ä is two bytes; cutting after its first is not allowed
      {"aä", 3, "aä"},       {"練", 2, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.expected) << c.text;
}

TEST(TerminalText, SplitCodePoints) {
  EXPECT_EQ(split_code_points("a█ä"), (std::vector<std::string>{"a", "█", "ä"}));
  EXPECT_EQ(split_code_points("\xFFz"), (std::vector<std::string>{"\xEF\xBF\xBD", "z"}));
  EXPECT_TRUE(split_code_points("").empty());
}

TEST(TerminalText, AppendUtf8) {
  std::string out;
  for (char32_t c : {U'a', U'ä', U'練', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
    append_utf8(out, c);
  }
  EXPECT_EQ(out, "aä練\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velk
