/*
 * Checks Frame, a grid of styled cells addressed by column and row, and render_frame_diff, which
 * turns a frame into the terminal bytes that show it. put_text reports how many columns it filled.
 * With no previous frame, or with one of another size, the diff clears the screen and writes every
 * non-blank cell. Otherwise it moves the cursor only to cells that differ from the previous frame.
 */
#include "app/terminal/frame.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(Frame, PutTextPlacesCharactersByColumn) {
  struct Case {
    const char* name;
    std::string_view text;
    uint16_t x;
    std::size_t max_columns;
    std::string row;
    std::size_t used;
  } cases[] = {
      {"plain", "abc", 1, 10, " abc  ", 3},
      {"clipped at the frame", "abcdefgh", 2, 10, "  abcd", 4},
      {"clipped at max_columns", "abcdef", 0, 2, "ab    ", 2},
      {"accents", "äöü", 0, 10, "äöü   ", 3},
      {"combining mark stays with its letter", "e\xCC\x81x", 0, 10, "e\xCC\x81x    ", 2},
      {"wide characters take two cells", "練習", 0, 10, "練習  ", 4},
      {"a wide character that does not fit is left out", "ab練", 3, 10, "   ab ", 2},
      {"control characters cannot reach the terminal", "\x1b[2J", 0, 10, "\xEF\xBF\xBD[2J  ", 4},
  };
  for (const auto& c : cases) {
    Frame frame(ScreenSize{6, 1});
    // The arguments are column, row, text, style and a column limit; the result counts display
    // cells, so a combining mark adds none and a wide character adds two.
    EXPECT_EQ(frame.put_text(c.x, 0, c.text, {}, c.max_columns), c.used) << c.name;
    EXPECT_EQ(frame.lines()[0], c.row) << c.name;
  }
}

TEST(Frame, PutTextOutsideTheFrameDoesNothing) {
  Frame frame(ScreenSize{3, 2});
  // A row or column past the frame's edge writes nothing and reports 0 columns.
  EXPECT_EQ(frame.put_text(0, 2, "x"), 0u);
  EXPECT_EQ(frame.put_text(3, 0, "x"), 0u);
  EXPECT_EQ(frame.lines(), (std::vector<std::string>{"   ", "   "}));
}

TEST(FrameDiff, FirstFrameClearsAndDrawsWhatIsNotBlank) {
  Frame frame(ScreenSize{5, 2});
  frame.put_text(1, 0, "ab");
  frame.put_text(0, 1, "c", CellStyle{.bold = true, .italic = false});
  // After the clear, blank cells are skipped; cursor moves are 1-based row;column, and a bold run
  // is wrapped in its style sequence and a reset.
  EXPECT_EQ(render_frame_diff(nullptr, frame), "\x1b[2J\x1b[1;2Hab\x1b[2;1H\x1b[0;1mc\x1b[0m");
}

TEST(FrameDiff, LaterFramesSendOnlyChangedCells) {
  Frame before(ScreenSize{6, 2});
  before.put_text(0, 0, ">> one");
  before.put_text(0, 1, "   two");
  Frame after(ScreenSize{6, 2});
  after.put_text(0, 0, "   one");
  after.put_text(0, 1, ">> two", CellStyle{.bold = false, .italic = true});
  // Only the first two cells of row 0 changed, while row 1 changed in style and is rewritten
  // whole; a frame diffed against itself needs no bytes.
  EXPECT_EQ(render_frame_diff(&before, after), "\x1b[1;1H  \x1b[2;1H\x1b[0;3m>> two\x1b[0m");
  EXPECT_EQ(render_frame_diff(&after, after), "");
}

TEST(FrameDiff, WideCharactersReplacedByNarrowOnes) {
  Frame before(ScreenSize{4, 1});
  before.put_text(0, 0, "練x");
  Frame after(ScreenSize{4, 1});
  after.put_text(0, 0, "abx");
  // The right half of the wide character is a cell of its own again.
  EXPECT_EQ(render_frame_diff(&before, after), "\x1b[1;1Hab");
  // Going back, the wide character is written once and covers both cells again.
  EXPECT_EQ(render_frame_diff(&after, before), "\x1b[1;1H練");
}

TEST(FrameDiff, ResizeDrawsEverythingAgain) {
  Frame before(ScreenSize{3, 1});
  before.put_text(0, 0, "abc");
  Frame after(ScreenSize{4, 1});
  after.put_text(0, 0, "abc");
  // Frames of different sizes are not compared cell by cell; the whole frame is cleared and
  // written again.
  EXPECT_EQ(render_frame_diff(&before, after), "\x1b[2J\x1b[1;1Habc");
}

}  // namespace
}  // namespace velk
