/*
 * Holds one screen as a row-major grid of cells and turns two grids into the escape sequences that
 * update a terminal. put_text fills cells from sanitized UTF-8; a wide character also gets a
 * continuation cell, and a zero-width mark is folded into the cell before it. render_frame_diff
 * writes only the cells that differ, and moves the cursor only when the last write did not already
 * leave it there.
 */
#include "app/terminal/frame.h"

#include <unicode/utf8.h>

#include "app/terminal/terminal_text.h"
#include "util/text.h"

namespace velk {

Frame::Frame(ScreenSize size) : size_(size), cells_(std::size_t{size.width} * size.height) {}

const Cell& Frame::cell(uint16_t x, uint16_t y) const {
  // Row-major: in an 80-column frame, (3, 2) is index 2 * 80 + 3 = 163.
  return cells_[std::size_t{y} * size_.width + x];
}

Cell& Frame::at(uint16_t x, uint16_t y) { return cells_[std::size_t{y} * size_.width + x]; }

std::size_t Frame::put_text(uint16_t x, uint16_t y, std::string_view text, CellStyle style) {
  return put_text(x, y, text, style, size_.width);
}

std::size_t Frame::put_text(uint16_t x, uint16_t y, std::string_view text, CellStyle style,
                            std::size_t max_columns) {
  if (y >= size_.height || x >= size_.width) return 0;
  // Clips to both the caller's limit and the room up to the frame's right edge: at x = 75 of 80
  // columns, at most 5 columns are written.
  std::size_t limit = std::min<std::size_t>(max_columns, size_.width - x);
  std::string clean = sanitize_terminal_text(text, false);
  std::size_t used = 0;
  Cell* last = nullptr;
  auto length = static_cast<int32_t>(clean.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(clean.data()), i, length, c);
    std::string_view symbol(clean.data() + start, static_cast<std::size_t>(i - start));
    std::size_t w = code_point_width(static_cast<char32_t>(c));
    if (w == 0) {
      // A combining mark joins the character before it; with none, it is dropped.
      if (last) last->symbol += symbol;
      continue;
    }
    // A character that would cross the limit ends the write: with a limit of 5 and 4 columns used,
    // a wide character is not drawn and 4 is returned.
    if (used + w > limit) break;
    auto col = static_cast<uint16_t>(x + used);
    Cell& cell = at(col, y);
    cell = Cell{std::string(symbol), style, false};
    if (w == 2) at(static_cast<uint16_t>(col + 1), y) = Cell{"", style, true};
    last = &cell;
    used += w;
  }
  return used;
}

std::vector<std::string> Frame::lines() const {
  std::vector<std::string> out;
  for (uint16_t y = 0; y < size_.height; ++y) {
    std::string line;
    for (uint16_t x = 0; x < size_.width; ++x) line += cell(x, y).symbol;
    out.push_back(std::move(line));
  }
  return out;
}

namespace {

std::string sgr(const CellStyle& style) {
  // Each style change begins with a reset, so turning bold or italic off needs no separate code.
  std::string out = "\x1b[0";
  if (style.bold) out += ";1";
  if (style.italic) out += ";3";
  return out + "m";
}

}  // namespace

std::string render_frame_diff(const Frame* before, const Frame& after) {
  bool whole = before == nullptr || before->size() != after.size();
  std::string out;
  if (whole) out += "\x1b[2J";
  CellStyle current;
  // Where the terminal's cursor stands after what we wrote; none until the
  // first move.
  int cursor_x = -1, cursor_y = -1;
  for (uint16_t y = 0; y < after.height(); ++y) {
    for (uint16_t x = 0; x < after.width(); ++x) {
      const Cell& cell = after.cell(x, y);
      if (cell.continuation) continue;
      // After a clear, blank cells in the default style already show as blank and are skipped;
      // otherwise a cell is skipped when it equals the one before.
      if (whole ? cell == Cell{} : cell == before->cell(x, y)) continue;
      if (cursor_x != x || cursor_y != y) {
        out += "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
      }
      if (cell.style != current) {
        out += sgr(cell.style);
        current = cell.style;
      }
      out += cell.symbol;
      bool wide = x + 1 < after.width() && after.cell(static_cast<uint16_t>(x + 1), y).continuation;
      // A wide character moves the cursor two columns, past its continuation cell, so the cell
      // right after it needs no cursor move.
      cursor_x = x + (wide ? 2 : 1);
      cursor_y = y;
    }
  }
  // Leaves the terminal in its default style after the last write.
  if (current != CellStyle{}) out += "\x1b[0m";
  return out;
}

}  // namespace velk
