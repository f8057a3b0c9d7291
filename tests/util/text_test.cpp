#include "util/text.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(TerminalSafeText, NeutralizesControlCharacters) {
  struct Case {
    std::string_view text;
    bool keep_line_ends;
    std::string_view expected;
  } cases[] = {
      {"plain äö", false, "plain äö"},
      {"\x1b[2Jgone", false, "\uFFFD[2Jgone"},
      {"ring\a", true, "ring\uFFFD"},
      {"a\tb\rc\x7f", false, "a b\uFFFDc\uFFFD"},
      {"\u009B31m", false, "\uFFFD31m"},    // C1 CSI
      {"\u00A0nbsp", false, "\u00A0nbsp"},  // the first character after C1 stays
      // Continuation bytes in the C1 range are no control characters.
      {"練習 e\u0301", false, "練習 e\u0301"},
      {"one\ntwo", false, "one two"},
      {"one\ntwo", true, "one\ntwo"},
      {"bad\xFF", false, "bad\uFFFD"},
      {std::string_view("nul\0", 4), true, "nul\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_terminal_text(c.text, c.keep_line_ends), c.expected) << c.text;
  }
}

TEST(TerminalSafeText, FindsControlCharacters) {
  struct Case {
    std::string_view text;
    bool expected;
  } cases[] = {
      {"part01-01_hello", false}, {"äö 練習", false}, {"\u00A0", false}, {"", false},
      {"a\x1b[31m", true},        {"bell\a", true},   {"tab\t", true},   {"line\n", true},
      {"del\x7f", true},          {"\u0085", true},   {"\u009F", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_control_character(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace velk
