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

TEST(Utf8IncompleteTail, CountsOnlyACharacterThatMoreBytesCouldComplete) {
  const struct {
    std::string_view bytes;
    size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xC3", 1},         // two-byte character, one byte here
      {"\xC3\xA4", 0},      // complete
      {"a\xE2\x82", 2},     // three-byte character cut after two
      {"\xE2\x82\xAC", 0},  // complete
      {"\xF0\x9F\x98", 3},  // four-byte character cut after three
      {"\xF0\x9F", 2},
      {"\xF0\x80", 0},      // overlong: invalid already, nothing to wait for
      {"\xED\xA0", 0},      // a surrogate: invalid already
      {"a\x80", 0},         // a stray continuation byte
      {"\xC3\xA4\xC3", 1},  // a complete character, then a cut one
      {"\xFF", 0},          // never valid
      {"\xC1", 0},          // overlong lead byte
      {"\x80\x80\x80", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(utf8_incomplete_tail(c.bytes), c.tail);
    // Decoding up to the tail and carrying it on decodes as the whole would.
    const std::string_view head = c.bytes.substr(0, c.bytes.size() - c.tail);
    EXPECT_EQ(utf8_lossy(head) + utf8_lossy(c.bytes.substr(head.size())), utf8_lossy(c.bytes));
  }
}

}  // namespace
}  // namespace velk
