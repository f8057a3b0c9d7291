#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress_style.h"

namespace velk {

/// Everything a bar's look depends on besides its style and the width.
struct ProgressSnapshot {
  uint64_t position = 0;
  uint64_t length = 0;
  std::string_view message;
  std::chrono::milliseconds elapsed{0};
  bool finished = false;
};

/// Share done, 0 to 1: position over length, capped at 1; an empty length
/// counts as done.
[[nodiscard]] double progress_fraction(uint64_t position, uint64_t length);

/// The bar's lines (the template's line ends split them) for a terminal of
/// `width` columns; with `colors`, styled placeholders carry SGR sequences.
/// The message is sanitized for the terminal; the wide placeholders fill
/// the room the rest of their line leaves.
[[nodiscard]] std::vector<std::string> render_progress(const ProgressStyle& style,
                                                       const ProgressSnapshot& snapshot,
                                                       std::size_t width, bool colors);

/// "HH:MM:SS" (hours grow past two digits when needed).
[[nodiscard]] std::string format_elapsed_precise(std::chrono::milliseconds elapsed);

/// "42s", "3m 05s", "2h 07m".
[[nodiscard]] std::string format_human_duration(std::chrono::milliseconds duration);

/// "512 B", "1.50 KiB", "3.00 MiB" (binary units, two decimals above bytes).
[[nodiscard]] std::string format_bytes(uint64_t bytes);

}  // namespace velk
