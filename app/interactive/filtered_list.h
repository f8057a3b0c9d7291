#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/frame.h"

namespace velk {

/// The state of a selection list: all items, those that pass the typed
/// filter, the highlighted row and the first row shown. Borrows the items.
class FilteredList {
 public:
  /// All items visible, empty filter, first row selected (none for no items).
  explicit FilteredList(std::span<const std::string> items);

  [[nodiscard]] std::span<const std::string> items() const { return items_; }
  [[nodiscard]] const std::vector<std::string_view>& visible() const { return visible_; }
  [[nodiscard]] const std::string& filter() const { return filter_; }
  [[nodiscard]] std::optional<std::size_t> selected() const { return selected_; }
  [[nodiscard]] std::size_t offset() const { return offset_; }

 private:
  friend void push_filter_char(FilteredList& list, char32_t ch);
  friend void pop_filter_char(FilteredList& list);
  friend void select_previous(FilteredList& list);
  friend void select_next(FilteredList& list);
  friend void draw_filtered_list(Frame& frame, FilteredList& list, std::string_view title);
  void refilter();

  std::span<const std::string> items_;
  std::vector<std::string> lowered_;  // each item lower-cased once, not per key
  std::vector<std::string_view> visible_;
  std::string filter_;
  std::optional<std::size_t> selected_;
  std::size_t offset_ = 0;
};

/// Appends the character to the filter, then refilters: the first visible
/// row is selected and the list scrolled to the top.
void push_filter_char(FilteredList& list, char32_t ch);

/// Removes the filter's last character, if any, then refilters as above.
void pop_filter_char(FilteredList& list);

/// The row above, wrapping from the first to the last; nothing selected
/// selects the first. An empty list selects nothing.
void select_previous(FilteredList& list);

/// The row below, wrapping from the last to the first; nothing selected
/// selects the first. An empty list selects nothing.
void select_next(FilteredList& list);

/// A copy of the highlighted visible item, if any.
[[nodiscard]] std::optional<std::string> selected_item(const FilteredList& list);

/// The items that `matches_filter` keeps, in their order.
[[nodiscard]] std::vector<std::string_view> filter_items(std::span<const std::string> items,
                                                         std::string_view filter);

/// True when the lower-cased item contains the lower-cased filter, or the
/// lower-cased item contains "view all" (the "view all" entry always stays).
[[nodiscard]] bool matches_filter(std::string_view item, std::string_view filter);

/// The full Unicode lower-case mapping of the whole text (ICU, root locale).
[[nodiscard]] std::string list_lower_full(std::string_view text);

/// Rows for the list (80 %) and for the filter line (20 %) of a screen of
/// `height` rows.
struct ListLayout {
  uint16_t list_rows = 0;
  uint16_t filter_rows = 0;
};
[[nodiscard]] ListLayout split_list_layout(uint16_t height);

/// Draws one screen: the title on the first row, the visible items below it
/// (the selected one bold behind ">> ", the others indented to match), and
/// under them the filter, or "Press keys to filter" in italic. Scrolls the
/// list so that the selected row is shown.
void draw_filtered_list(Frame& frame, FilteredList& list, std::string_view title);

}  // namespace velk
