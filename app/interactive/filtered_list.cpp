/*
 * Filters and draws a list of strings for an interactive picker. Matching is by substring after
 * lower-casing, using ICU's C interface for full case mapping. A `FilteredList` lowers every item
 * once at construction and keeps views of the visible items, the typed filter, a selected index
 * and a scroll offset. Editing the filter recomputes the visible items and resets selection and
 * scrolling to the top. Moving the selection wraps at both ends. Drawing gives about 80% of the
 * frame's rows to the title and list and the rest to the wrapped filter text.
 */
#include "app/interactive/filtered_list.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

#include "app/interactive/word_wrap.h"
#include "app/terminal/terminal_text.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kViewAll = "view all";
constexpr std::string_view kHighlight = ">> ";
constexpr std::string_view kFilterHint = "Press keys to filter";

bool lowered_matches(std::string_view lowered_item, std::string_view lowered_filter) {
  // An item whose lowered text contains "view all" passes every filter.
  return lowered_item.find(lowered_filter) != std::string_view::npos ||
         lowered_item.find(kViewAll) != std::string_view::npos;
}

// Length of the last UTF-8 character of a non-empty text.
std::size_t last_char_length(std::string_view text) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte. For "aé", bytes 61 C3 A9:
  // start 2 is a continuation byte, start 1 is not, so the length is 3 − 1 = 2. The caller must
  // check the text is not empty.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text.size() - start;
}

}  // namespace

// ICU's C interface only: its C++ classes tie the program to one C++ runtime,
// and the fuzz build uses another.
std::string list_lower_full(std::string_view text) {
  // Invalid bytes are replaced first, so ICU gets well-formed UTF-8 and the fallbacks below return
  // valid text too.
  const std::string valid = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale ID is ICU's root locale, so the result does not depend on the user's language
  // settings.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  // On any ICU failure the text is returned as it is, so matching becomes case-sensitive instead
  // of failing.
  if (U_FAILURE(status)) return valid;
  // Full lower-casing can grow a text (İ becomes i̇): retry with the size ICU asks for.
  std::string out(valid.size() + 16, '\0');
  // The first attempt uses the size plus 16. On overflow ICU reports the exact length, which the
  // second attempt allocates. A further failure falls through to the unlowered text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                     valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return valid;
}

bool matches_filter(std::string_view item, std::string_view filter) {
  return lowered_matches(list_lower_full(item), list_lower_full(filter));
}

// The filter is lowered once, while each item is lowered on every call; the returned views point
// into `items`.
std::vector<std::string_view> filter_items(std::span<const std::string> items,
                                           std::string_view filter) {
  std::vector<std::string_view> out;
  std::string lowered_filter = list_lower_full(filter);
  for (const auto& item : items) {
    if (lowered_matches(list_lower_full(item), lowered_filter)) out.emplace_back(item);
  }
  return out;
}

// `items_` is only a span and `visible_` holds views of its strings, so the caller's strings must
// outlive the list. `lowered_[i]` always belongs to `items_[i]`.
FilteredList::FilteredList(std::span<const std::string> items) : items_(items) {
  lowered_.reserve(items.size());
  for (const auto& item : items) {
    lowered_.push_back(list_lower_full(item));
    visible_.emplace_back(item);
  }
  // The first item starts selected; an empty list has no selection.
  if (!visible_.empty()) selected_ = 0;
}

void FilteredList::refilter() {
  std::string lowered_filter = list_lower_full(filter_);
  visible_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (lowered_matches(lowered_[i], lowered_filter)) visible_.emplace_back(items_[i]);
  }
  // Every change of filter scrolls back to the top and selects the first match, or nothing if none
  // match.
  offset_ = 0;
  selected_ = visible_.empty() ? std::nullopt : std::optional<std::size_t>(0);
}

void push_filter_char(FilteredList& list, char32_t ch) {
  append_utf8(list.filter_, ch);
  list.refilter();
}

void pop_filter_char(FilteredList& list) {
  // Removes a whole UTF-8 character, not a byte; on an empty filter it still refilters.
  if (!list.filter_.empty())
    list.filter_.resize(list.filter_.size() - last_char_length(list.filter_));
  list.refilter();
}

void select_previous(FilteredList& list) {
  if (list.visible_.empty()) {
    list.selected_.reset();
    list.offset_ = 0;
    return;
  }
  if (!list.selected_) {
    list.selected_ = 0;
  } else if (*list.selected_ == 0) {
    // Wraps upwards: with 3 visible items, moving up from 0 selects 2.
    list.selected_ = list.visible_.size() - 1;
  } else {
    --*list.selected_;
  }
}

void select_next(FilteredList& list) {
  if (list.visible_.empty()) {
    list.selected_.reset();
    list.offset_ = 0;
    return;
  }
  // Wraps downwards, and with no selection starts at 0.
  if (!list.selected_ || *list.selected_ + 1 >= list.visible_.size()) {
    list.selected_ = 0;
  } else {
    ++*list.selected_;
  }
}

std::optional<std::string> selected_item(const FilteredList& list) {
  auto selected = list.selected();
  // A stale index beyond the visible items yields nothing instead of reading out of range.
  if (!selected || *selected >= list.visible().size()) return std::nullopt;
  return std::string(list.visible()[*selected]);
}

ListLayout split_list_layout(uint16_t height) {
  // Rounds 80% of the height: 10 rows give (800 + 50) / 100 = 8 list rows and 2 filter rows; 1 row
  // gives 1 and 0.
  auto list_rows = static_cast<uint16_t>((height * 80 + 50) / 100);
  return {list_rows, static_cast<uint16_t>(height - list_rows)};
}

void draw_filtered_list(Frame& frame, FilteredList& list, std::string_view title) {
  auto layout = split_list_layout(frame.height());
  if (layout.list_rows > 0) frame.put_text(0, 0, title);

  // The title takes the block's first row; the rows under it show the list.
  std::size_t rows = layout.list_rows > 0 ? layout.list_rows - 1u : 0u;
  if (list.selected_ && rows > 0) {
    std::size_t selected = *list.selected_;
    if (selected < list.offset_) list.offset_ = selected;
    // Scrolls just enough to show the selection: with 7 rows, offset 0 and item 9 selected, the
    // offset becomes 9 − 7 + 1 = 3, showing items 3 to 9.
    if (selected >= list.offset_ + rows) list.offset_ = selected - rows + 1;
  }
  for (std::size_t i = 0; i < rows && list.offset_ + i < list.visible_.size(); ++i) {
    std::size_t index = list.offset_ + i;
    auto y = static_cast<uint16_t>(1 + i);
    if (list.selected_ == index) {
      CellStyle bold{.bold = true, .italic = false};
      auto used = frame.put_text(0, y, kHighlight, bold);
      frame.put_text(static_cast<uint16_t>(used), y, list.visible_[index], bold);
    } else {
      // With a selection, the other rows are indented by the marker's width so that all item texts
      // line up; with none there is no indent.
      auto indent = list.selected_ ? static_cast<uint16_t>(kHighlight.size()) : uint16_t{0};
      frame.put_text(indent, y, list.visible_[index]);
    }
  }

  // An empty filter shows the hint instead, in italics.
  bool hint = list.filter_.empty();
  auto lines =
      wrap_words(sanitize_terminal_text(hint ? kFilterHint : list.filter_, false), frame.width());
  CellStyle style{.bold = false, .italic = hint};
  // Wrapped lines beyond the filter rows are not drawn.
  for (std::size_t k = 0; k < layout.filter_rows && k < lines.size(); ++k) {
    frame.put_text(0, static_cast<uint16_t>(layout.list_rows + k), lines[k], style);
  }
}

}  // namespace velk
