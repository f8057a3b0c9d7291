/*
 * Checks BoundedText, which keeps the first and last bytes of appended text up to a TextBound and
 * counts what it dropped. It is checked against table cases, an endless stream, and the bounded
 * helper for a single string.
 */
#include "util/bounded_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

// left_out is read before take and can be smaller than the number in the marker. In "cut
// characters", 10 bytes with bound {2, 2} leave out 6, but the halves of é at both cuts are
// dropped too, so the marker says 8.
struct Case {
  const char* name;
  std::vector<std::string> chunks;
  TextBound bound;
  std::string expected;
  uint64_t left_out;
};

TEST(BoundedTextTest, KeepsHeadAndTailAndSaysWhatWasLeftOut) {
  // In "many small chunks", 12 bytes less a head of 2 and a tail of 3 leave 7. A head that already
  // ends in a newline gets no extra one before the marker.
  const Case cases[] = {
      {"fits whole", {"abc", "def"}, {4, 2}, "abcdef", 0},
      {"one chunk over", {"abcdefgh"}, {3, 2}, "abc\n[... 3 bytes left out ...]\ngh", 3},
      {"many small chunks",
       {"ab", "cd", "ef", "gh", "ij", "kl"},
       {2, 3},
       "ab\n[... 7 bytes left out ...]\njkl",
       7},
      {"head ends a line", {"a\n", "bbbbbb", "c"}, {2, 1}, "a\n[... 6 bytes left out ...]\nc", 6},
      {"no tail", {"abcdef"}, {2, 0}, "ab\n[... 4 bytes left out ...]\n", 4},
      {"nothing", {}, {2, 2}, "", 0},
      // "é" is two bytes: a cut through it drops the whole character.
      {"cut characters",
       {"a\xC3\xA9", "xxxx", "\xC3\xA9z"},
       {2, 2},
       "a\n[... 8 bytes left out ...]\nz",
       6},
  };
  for (const auto& c : cases) {
    BoundedText text(c.bound);
    for (const auto& chunk : c.chunks) text.append(chunk);
    EXPECT_EQ(text.left_out(), c.left_out) << c.name;
    EXPECT_EQ(text.take(), c.expected) << c.name;
    // take hands the text over and resets the counts, so total then reads zero.
    EXPECT_EQ(text.total(), 0U) << c.name << ": take leaves it empty";
  }
}

TEST(BoundedTextTest, MemoryStaysBoundedOverAnEndlessStream) {
  BoundedText text(TextBound{16, 8});
  const std::string line = "0123456789\n";
  // 100000 lines of 11 bytes make 1,100,000 in all. Only the head, the tail and the marker may
  // remain: the head stops five bytes into the second line, and the tail begins inside the last
  // line.
  for (int i = 0; i < 100000; ++i) text.append(line);
  EXPECT_EQ(text.total(), 100000U * line.size());
  const std::string kept = text.take();
  EXPECT_LT(kept.size(), 16U + 8U + 64U);
  EXPECT_EQ(kept.substr(0, 16), "0123456789\n01234");
  EXPECT_EQ(kept.substr(kept.size() - 8), "3456789\n");
}

TEST(BoundedTextTest, BoundedCutsOnlyLongTexts) {
  EXPECT_EQ(bounded("short", {3, 2}), "short");
  // Six bytes over a bound of three plus two leave one out, and the marker uses the singular.
  EXPECT_EQ(bounded("longer", {3, 2}), "lon\n[... 1 byte left out ...]\ner");
}

}  // namespace
}  // namespace velk
