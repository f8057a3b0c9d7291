/*
 * Checks the filtered list behind the interactive menus. It covers how an item matches a filter
 * and how FilteredList keeps its visible items, selection and scroll offset as filter characters
 * are pushed and popped. It also covers how the screen height is split and what draw_filtered_list
 * writes into a Frame. Filtering and moving are free functions taking the list. Offsets are
 * checked after a draw, which scrolls the window so the selected row stays in view.
 */
#include "app/interactive/filtered_list.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

using Views = std::vector<std::string_view>;

// Pushes one character at a time, as separate key presses would.
void type(FilteredList& list, std::u32string_view text) {
  for (char32_t c : text) push_filter_char(list, c);
}

TEST(MatchesFilter, ComparesLowerCasedTexts) {
  struct Case {
    std::string_view item;
    std::string_view filter;
    bool matches;
  } cases[] = {
      {"Alpha", "", true},
      {"", "", true},
      {"", "a", false},
      {"Alpha", "AL", true},   // capitals in the filter find small letters
      {"ALPHA", "lph", true},  // and the other way round
      {"beta", "al", false},
      {"Äpfel", "ä", true},  // outside ASCII too
      {"äpfel", "ÄP", true},
      {"ΣΟΦΟΣ", "σοφος", true},  // full mapping: the last sigma becomes final
      {"ΣΟΦΟΣ", "σοφοσ", false},
      {"STRASSE", "ß", false},  // lower-casing, not folding
      {"View all organizations", "zzz", true},
      {"VIEW ALL", "nothing like it", true},
      {"Viewall", "q", false},         // "view all" must stand together
      {"preview allowed", "q", true},  // ... but may stand inside words
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_filter(c.item, c.filter), c.matches) << c.item << " / " << c.filter;
  }
}

TEST(FilterItems, KeepsTheCallersOrder) {
  std::vector<std::string> items{"gamma", "Alpha", "beta", "alpaca", "View all organizations"};
  // Matching is case-insensitive and the caller's order is kept; the View all entry stays because
  // it matches any filter.
  EXPECT_EQ(filter_items(items, "AL"), (Views{"Alpha", "alpaca", "View all organizations"}));
  EXPECT_EQ(filter_items(items, ""),
            (Views{"gamma", "Alpha", "beta", "alpaca", "View all organizations"}));
}

TEST(FilteredList, StartsWithEverythingAndTheFirstRow) {
  std::vector<std::string> items{"one", "two"};
  FilteredList list(items);
  // A new list shows every item, selects row 0 and has an empty filter.
  EXPECT_EQ(list.visible(), (Views{"one", "two"}));
  EXPECT_EQ(list.selected(), 0u);
  EXPECT_EQ(list.offset(), 0u);
  EXPECT_EQ(list.filter(), "");

  std::vector<std::string> none;
  FilteredList empty(none);
  // With no items there is no row to select, so both the index and the selected item are empty.
  EXPECT_EQ(empty.selected(), std::nullopt);
  EXPECT_EQ(selected_item(empty), std::nullopt);
}

TEST(FilteredList, TypingNarrowsAndBackspaceWidens) {
  std::vector<std::string> items{"Alpha", "beta", "Gamma", "Äpfel"};
  FilteredList list(items);
  type(list, U"A");
  // Capital A matches Alpha, beta and Gamma through lower-casing, but not Äpfel, whose first
  // letter is a different character.
  EXPECT_EQ(list.visible(), (Views{"Alpha", "beta", "Gamma"}));
  type(list, U"m");
  EXPECT_EQ(list.visible(), Views{"Gamma"});
  type(list, U"x");
  EXPECT_EQ(list.visible(), Views{});
  // When nothing is visible the selection is cleared; it comes back on row 0 once a pop widens the
  // list again.
  EXPECT_EQ(list.selected(), std::nullopt);
  EXPECT_EQ(selected_item(list), std::nullopt);
  pop_filter_char(list);
  EXPECT_EQ(list.filter(), "Am");
  EXPECT_EQ(list.visible(), Views{"Gamma"});
  EXPECT_EQ(list.selected(), 0u);

  pop_filter_char(list);
  pop_filter_char(list);
  type(list, U"ä");
  EXPECT_EQ(list.filter(), "ä");
  EXPECT_EQ(list.visible(), Views{"Äpfel"});
  pop_filter_char(list);  // a two-byte character goes whole
  EXPECT_EQ(list.filter(), "");
  pop_filter_char(list);  // nothing left to remove: still refilters
  EXPECT_EQ(list.visible().size(), 4u);
}

TEST(FilteredList, EveryFilterChangeSelectsTheFirstRowAndScrollsUp) {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back("item " + std::to_string(i));
  FilteredList list(items);
  // Moving up from row 0 wraps to item 39; the draw then scrolls the 24-row screen so that row is
  // shown.
  select_previous(list);
  Frame frame(ScreenSize{80, 24});
  draw_filtered_list(frame, list, "t");
  ASSERT_EQ(list.selected(), 39u);
  ASSERT_GT(list.offset(), 0u);

  // Pushing a character puts the selection back on row 0 and the offset at 0, even from the bottom
  // of the list.
  push_filter_char(list, U'1');
  EXPECT_EQ(list.selected(), 0u);
  EXPECT_EQ(list.offset(), 0u);
  select_next(list);
  // Popping resets again, even after select_next moved the selection to row 1.
  pop_filter_char(list);
  EXPECT_EQ(list.selected(), 0u);
  EXPECT_EQ(list.offset(), 0u);
}

TEST(FilteredList, SelectionWrapsAround) {
  std::vector<std::string> items{"a", "b", "c"};
  FilteredList list(items);
  struct Step {
    void (*move)(FilteredList&);
    std::size_t selected;
  } steps[] = {
      {select_next, 1},     {select_next, 2},     {select_next, 0},  // down from the last row
      {select_previous, 2}, {select_previous, 1}, {select_previous, 0},
      {select_previous, 2},  // up from the first row
  };
  // Each step moves and then checks the row, so the table reads as a walk through three items.
  for (const auto& s : steps) {
    s.move(list);
    EXPECT_EQ(list.selected(), s.selected);
  }
}

TEST(FilteredList, MovingInAnEmptyListSelectsNothing) {
  std::vector<std::string> items{"a"};
  FilteredList list(items);
  type(list, U"zz");
  // With no visible rows both moves leave the selection empty instead of wrapping onto a row.
  select_next(list);
  EXPECT_EQ(list.selected(), std::nullopt);
  select_previous(list);
  EXPECT_EQ(list.selected(), std::nullopt);
  EXPECT_EQ(list.offset(), 0u);
}

TEST(FilteredList, EnterTakesTheVisibleItemUnderTheHighlight) {
  std::vector<std::string> items{"alpha", "beta", "gamma", "delta"};
  FilteredList list(items);
  type(list, U"ta");  // beta, delta
  select_next(list);
  // The selection indexes visible rows, so row 1 of beta, delta is delta.
  EXPECT_EQ(selected_item(list), "delta");  // not items[1]
}

TEST(ListLayout, SplitsEightyTwenty) {
  struct Case {
    uint16_t height, list_rows, filter_rows;
  } cases[] = {{24, 19, 5}, {10, 8, 2}, {50, 40, 10}, {3, 2, 1}, {1, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    auto layout = split_list_layout(c.height);
    EXPECT_EQ(layout.list_rows, c.list_rows) << c.height;
    EXPECT_EQ(layout.filter_rows, c.filter_rows) << c.height;
  }
}

// The rows of a frame with trailing blanks removed.
std::vector<std::string> trimmed(const Frame& frame) {
  auto lines = frame.lines();
  // On an all-blank row find_last_not_of returns npos, npos + 1 wraps to 0, and the erase empties
  // the row.
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

TEST(DrawFilteredList, TitleHighlightAndHint) {
  std::vector<std::string> items{"alpha", "beta", "View all organizations"};
  FilteredList list(items);
  select_next(list);
  Frame frame(ScreenSize{30, 10});
  draw_filtered_list(frame, list, "Select your organization: ");
  // In the 10-row frame the title is on row 0 without its trailing blank, the items follow, and
  // the hint sits on row 8, the first of the 2 filter rows.
  EXPECT_EQ(trimmed(frame), (std::vector<std::string>{
                                "Select your organization:",
                                "   alpha",
                                ">> beta",
                                "   View all organizations",
                                "",
                                "",
                                "",
                                "",
                                "Press keys to filter",
                                "",
                            }));
  // cell takes column then row: the arrow and the selected item's text are bold, the unselected
  // item is not, and the hint is italic.
  EXPECT_TRUE(frame.cell(0, 2).style.bold);
  EXPECT_TRUE(frame.cell(3, 2).style.bold);
  EXPECT_FALSE(frame.cell(3, 1).style.bold);
  EXPECT_TRUE(frame.cell(0, 8).style.italic);
}

TEST(DrawFilteredList, EmptyListShowsOnlyTitleAndHint) {
  std::vector<std::string> none;
  FilteredList list(none);
  Frame frame(ScreenSize{30, 5});
  draw_filtered_list(frame, list, "Select exercise: ");
  EXPECT_EQ(trimmed(frame),
            (std::vector<std::string>{"Select exercise:", "", "", "", "Press keys to filter"}));
}

TEST(DrawFilteredList, FilterIsShownPlainAndWrapped) {
  std::vector<std::string> items{"abc def"};
  FilteredList list(items);
  type(list, U"abc def");
  Frame frame(ScreenSize{5, 10});
  draw_filtered_list(frame, list, "Title too long");
  // Five columns clip the title and the selected item; the typed filter replaces the hint on the
  // filter rows, wrapped at its blank.
  EXPECT_EQ(trimmed(frame),
            (std::vector<std::string>{"Title", ">> ab", "", "", "", "", "", "", "abc", "def"}));
  // Unlike the hint, the filter text is drawn without italics.
  EXPECT_FALSE(frame.cell(0, 8).style.italic);
}

TEST(DrawFilteredList, ScrollsToKeepTheSelectionInView) {
  std::vector<std::string> items;
  for (int i = 0; i < 30; ++i) items.push_back("item " + std::to_string(i));
  FilteredList list(items);
  Frame first(ScreenSize{20, 10});  // 8 list rows: the title and 7 items
  select_previous(list);            // to the last item
  draw_filtered_list(first, list, "T");
  // Item 29 sits on the last of the 7 item rows, so the offset is 29 - 6 = 23.
  EXPECT_EQ(list.offset(), 23u);
  EXPECT_EQ(trimmed(first)[1], "   item 23");
  EXPECT_EQ(trimmed(first)[7], ">> item 29");

  select_next(list);  // wraps to the first
  Frame second(ScreenSize{20, 10});
  draw_filtered_list(second, list, "T");
  EXPECT_EQ(list.offset(), 0u);
  EXPECT_EQ(trimmed(second)[1], ">> item 0");

  for (int i = 0; i < 8; ++i) select_next(list);  // item 8, one below the window
  Frame third(ScreenSize{20, 10});
  draw_filtered_list(third, list, "T");
  // The window scrolls only as far as needed: item 8 lands on the bottom item row, so the offset
  // is 8 - 6 = 2.
  EXPECT_EQ(list.offset(), 2u);
  EXPECT_EQ(trimmed(third)[7], ">> item 8");
}

TEST(DrawFilteredList, TinyScreens) {
  std::vector<std::string> items{"a", "b"};
  FilteredList list(items);
  for (uint16_t h : {0, 1, 2}) {
    for (uint16_t w : {0, 1, 3}) {
      Frame frame(ScreenSize{w, h});
      draw_filtered_list(frame, list, "Title");
      // Even frames with no width or height are drawn without trouble and keep exactly h rows.
      EXPECT_EQ(frame.lines().size(), h);
    }
  }
  Frame two(ScreenSize{4, 2});
  draw_filtered_list(two, list, "Title");
  // With two rows only the clipped title and the first item fit; no hint is drawn.
  EXPECT_EQ(two.lines(), (std::vector<std::string>{"Titl", ">> a"}));
}

}  // namespace
}  // namespace velk
