#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/terminal.h"

namespace velk {

/// How a cell is drawn.
struct CellStyle {
  bool bold = false;
  bool italic = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

/// One terminal cell: the character in it (with any marks that combine with
/// it), or the right half of a wide character on its left.
struct Cell {
  std::string symbol = " ";
  CellStyle style;
  bool continuation = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// The contents of one screen, drawn by a view and then sent to the terminal
/// as the difference from the screen before.
class Frame {
 public:
  explicit Frame(ScreenSize size);

  [[nodiscard]] ScreenSize size() const { return size_; }
  [[nodiscard]] uint16_t width() const { return size_.width; }
  [[nodiscard]] uint16_t height() const { return size_.height; }
  [[nodiscard]] const Cell& cell(uint16_t x, uint16_t y) const;

  /// Writes the text (sanitized for the terminal) at column x of row y,
  /// clipped to `max_columns` and to the frame; returns the columns used.
  std::size_t put_text(uint16_t x, uint16_t y, std::string_view text, CellStyle style,
                       std::size_t max_columns);
  std::size_t put_text(uint16_t x, uint16_t y, std::string_view text, CellStyle style = {});

  /// The rows as plain text, for tests and debugging.
  [[nodiscard]] std::vector<std::string> lines() const;

 private:
  Cell& at(uint16_t x, uint16_t y);
  ScreenSize size_;
  std::vector<Cell> cells_;
};

/// The bytes that turn the terminal showing `before` into `after`: only the
/// cells that changed, positioned absolutely. Without `before`, or when the
/// size changed, the screen is cleared and drawn whole.
[[nodiscard]] std::string render_frame_diff(const Frame* before, const Frame& after);

}  // namespace velk
