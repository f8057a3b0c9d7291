/*
 * Checks render_progress, which turns a style and a ProgressSnapshot into one string per template
 * line, fitted to a column width and colored on request, together with the formatters it relies
 * on. Table cases for the default and download styles pin down bar cell counts, spinner frames,
 * elapsed times, cutting messages by display columns, and replacing control characters. Further
 * tests cover wide parts sharing one line, partial glyphs in the last filled cell, and the
 * duration, byte-size and fraction formatters.
 */
#include "app/progress_render.h"

#include <gtest/gtest.h>

#include "app/progress_reporting.h"

namespace velk {
namespace {

using std::chrono::milliseconds;

// Cells such as "█" take several bytes, so counts are in glyphs, not bytes.
std::string repeat(std::string_view cell, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += cell;
  return out;
}

struct RenderCase {
  const char* name;
  uint64_t position;
  uint64_t length;
  std::string_view message;
  milliseconds elapsed;
  bool finished;
  std::size_t width;
  // One expected string per line of the style's template.
  std::vector<std::string> expected;
};

TEST(ProgressRender, DefaultStyle) {
  auto style = default_progress_style();
  // The default bar has 25 cells: 25 % is 6.25 cells, shown as 6 full plus a full-looking head, so
  // 7; 50 % gives 12 plus the head, 13. 61 000 ms reads 00:01:01 and 3 725 000 ms reads 01:02:05.
  // Messages are cut by columns: "Ladataan 練" takes 11 of 12 columns and the next wide glyph would
  // make 13. The accented message fits 10 columns although it has more bytes. ESC becomes U+FFFD
  // and the newline a space. The bar line itself is never cut, even at width 0.
  RenderCase cases[] = {
      {"start",
       0,
       100,
       "Starting",
       milliseconds(0),
       false,
       80,
       {"Starting", " 0%[" + repeat("░", 25) + "] [00:00:00]"}},
      {"quarter: six full cells and the head",
       25,
       100,
       "Downloading exercise 7",
       milliseconds(61'000),
       false,
       80,
       {"Downloading exercise 7", " 25%[" + repeat("█", 7) + repeat("░", 18) + "] [00:01:01]"}},
      {"done",
       100,
       100,
       "Downloaded",
       milliseconds(3'725'000),
       true,
       80,
       {"Downloaded", " 100%[" + repeat("█", 25) + "] [01:02:05]"}},
      {"message cut to a narrow terminal",
       50,
       100,
       "Downloading exercise 7",
       milliseconds(0),
       false,
       10,
       {"Downloadin", " 50%[" + repeat("█", 13) + repeat("░", 12) + "] [00:00:00]"}},
      {"no room at all",
       0,
       100,
       "x",
       milliseconds(0),
       false,
       0,
       {"", " 0%[" + repeat("░", 25) + "] [00:00:00]"}},
      {"multi-byte message cut by columns",
       0,
       100,
       "Ladataan 練習問題",
       milliseconds(0),
       false,
       12,
       {"Ladataan 練", " 0%[" + repeat("░", 25) + "] [00:00:00]"}},
      {"accented message fits",
       0,
       100,
       "tehtävä äö",
       milliseconds(0),
       false,
       10,
       {"tehtävä äö", " 0%[" + repeat("░", 25) + "] [00:00:00]"}},
      {"control characters in the message",
       0,
       100,
       "a\x1b[2Jb\nc",
       milliseconds(0),
       false,
       80,
       {"a\xEF\xBF\xBD[2Jb c", " 0%[" + repeat("░", 25) + "] [00:00:00]"}},
      {"position beyond the length",
       150,
       100,
       "",
       milliseconds(0),
       false,
       80,
       {"", " 100%[" + repeat("█", 25) + "] [00:00:00]"}},
  };
  for (const auto& c : cases) {
    ProgressSnapshot snapshot{c.position, c.length, c.message, c.elapsed, c.finished};
    EXPECT_EQ(render_progress(style, snapshot, c.width, false), c.expected) << c.name;
  }
}

TEST(ProgressRender, DownloadStyle) {
  const auto& style = download_progress_style();
  // The download bar has 40 cells: 1024 of 2048 gives 20 '#', a '>' head and 19 '-'. Once
  // finished, the spinner is blank and no head is drawn. Length 0 counts as full, and width 5
  // still leaves the 40-cell bar whole.
  RenderCase cases[] = {
      {"start",
       0,
       2048,
       "",
       milliseconds(0),
       false,
       80,
       {"⠋ [00:00:00] [" + repeat("-", 40) + "] 0 B/2.00 KiB (0s)"}},
      {"half: twenty full cells and the head",
       1024,
       2048,
       "",
       milliseconds(3'000),
       false,
       80,
       {"⠋ [00:00:03] [" + repeat("#", 20) + ">" + repeat("-", 19) + "] 1.00 KiB/2.00 KiB (3s)"}},
      {"spinner moves with time",
       512,
       2048,
       "",
       milliseconds(250),
       false,
       80,
       {"⠹ [00:00:00] [" + repeat("#", 10) + ">" + repeat("-", 29) + "] 512 B/2.00 KiB (0s)"}},
      {"finished",
       3 << 20,
       3 << 20,
       "downloaded",
       milliseconds(9'000),
       true,
       80,
       {"  [00:00:09] [" + repeat("#", 40) + "] 3.00 MiB/3.00 MiB (0s)"}},
      {"unknown length counts as done",
       0,
       0,
       "",
       milliseconds(0),
       false,
       80,
       {"⠋ [00:00:00] [" + repeat("#", 40) + "] 0 B/0 B (0s)"}},
      {"narrow terminal: the fixed bar is not squeezed",
       0,
       10,
       "",
       milliseconds(0),
       false,
       5,
       {"⠋ [00:00:00] [" + repeat("-", 40) + "] 0 B/10 B (0s)"}},
  };
  for (const auto& c : cases) {
    ProgressSnapshot snapshot{c.position, c.length, c.message, c.elapsed, c.finished};
    EXPECT_EQ(render_progress(style, snapshot, c.width, false), c.expected) << c.name;
  }
}

// Each colored part is followed by the reset sequence \x1b[0m. In the download style the head
// shares the filled color.
TEST(ProgressRender, ColorsWrapStyledParts) {
  ProgressSnapshot snapshot{50, 100, "m", milliseconds(0), false};
  EXPECT_EQ(render_progress(default_progress_style(), snapshot, 80, true),
            (std::vector<std::string>{"m", " 50%[\x1b[37m" + repeat("█", 13) + "\x1b[0m" +
                                               repeat("░", 12) + "] [00:00:00]"}));
  EXPECT_EQ(render_progress(download_progress_style(), snapshot, 80, true)[0],
            "\x1b[32m⠋\x1b[0m [00:00:00] [\x1b[36m" + repeat("#", 20) + ">\x1b[0m\x1b[34m" +
                repeat("-", 19) + "\x1b[0m] 50 B/100 B (0s)");
}

TEST(ProgressRender, WidePartsShareTheRoomOfTheirLine) {
  // At width 15 the fixed parts take 6 columns, leaving 9 for the bar; half of 9 gives 4 '#' and 5
  // '-'.
  auto style = ProgressStyle::create("[{wide_bar}] {wide_msg}|{msg}", "#-");
  ASSERT_TRUE(style.has_value());
  ProgressSnapshot snapshot{1, 2, "ab", milliseconds(0), false};
  // 6 columns are fixed ("[", "] ", "|" and the message), the bar takes the
  // other 9 and the second wide part gets nothing.
  EXPECT_EQ(render_progress(*style, snapshot, 15, false),
            (std::vector<std::string>{"[####-----] |ab"}));

  // Here "|1" leaves 4 columns: "ab" is padded with two spaces and "abcdef" is cut to "abcd".
  auto message_first = ProgressStyle::create("{wide_msg}|{pos}", "#-");
  ASSERT_TRUE(message_first.has_value());
  EXPECT_EQ(render_progress(*message_first, snapshot, 6, false),
            (std::vector<std::string>{"ab  |1"}));
  EXPECT_EQ(render_progress(*message_first,
                            ProgressSnapshot{1, 2, "abcdef", milliseconds(0), false}, 6, false),
            (std::vector<std::string>{"abcd|1"}));
}

TEST(ProgressRender, PartialCellsFollowTheFill) {
  // The first glyph is full, the last empty, and the ones between are partial. At 30 the fill is
  // 0.6 of a cell, giving the middle glyph; at 50 one full cell is followed by the lightest
  // partial; 0 draws only empty cells.
  auto style = ProgressStyle::create("{bar:2}", "█▓▒░ ");
  ASSERT_TRUE(style.has_value());
  struct Case {
    uint64_t position;
    std::string expected;
  } cases[] = {
      {0, "  "}, {10, "░ "}, {30, "▒ "}, {45, "▓ "}, {50, "█░"}, {99, "█▓"}, {100, "██"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_progress(*style, ProgressSnapshot{c.position, 100, "", milliseconds(0), false},
                              80, false),
              std::vector<std::string>{c.expected})
        << c.position;
  }
}

// Hours are not capped at two digits. Durations show two units with the second zero-padded. Sizes
// under 1024 stay whole in B, larger ones use binary units with two decimals. The fraction is
// capped at 1, and length 0 counts as done.
TEST(ProgressRender, Formats) {
  EXPECT_EQ(format_elapsed_precise(milliseconds(0)), "00:00:00");
  EXPECT_EQ(format_elapsed_precise(milliseconds(59'999)), "00:00:59");
  EXPECT_EQ(format_elapsed_precise(milliseconds(360'000'000)), "100:00:00");
  EXPECT_EQ(format_human_duration(milliseconds(42'500)), "42s");
  EXPECT_EQ(format_human_duration(milliseconds(185'000)), "3m 05s");
  EXPECT_EQ(format_human_duration(milliseconds(7'620'000)), "2h 07m");
  EXPECT_EQ(format_bytes(0), "0 B");
  EXPECT_EQ(format_bytes(1023), "1023 B");
  EXPECT_EQ(format_bytes(1536), "1.50 KiB");
  EXPECT_EQ(format_bytes(uint64_t{5} << 30), "5.00 GiB");
  EXPECT_EQ(progress_fraction(1, 4), 0.25);
  EXPECT_EQ(progress_fraction(5, 4), 1.0);
  EXPECT_EQ(progress_fraction(0, 0), 1.0);
}

}  // namespace
}  // namespace velk
