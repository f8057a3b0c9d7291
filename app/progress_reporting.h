#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/progress_bar.h"
#include "app/progress_feed.h"
#include "app/progress_style.h"

namespace velk {

/// The cells that the progress feed writes and the bar thread reads, each
/// behind its own lock (never two held at once).
struct ProgressCells {
  std::mutex progress_mutex;
  double progress = 0.0;
  std::mutex message_mutex;
  std::string message;
  std::mutex lines_mutex;
  std::deque<std::string> pending_lines;
  std::atomic<uint64_t> finished_count{0};
  // Wakes the bar thread from its pause once the finished count may have
  // reached its end, so that the joiner does not wait out a whole period.
  std::mutex wake_mutex;
  std::condition_variable wake;
};

/// What the bar thread uses of the world; every empty member takes the real
/// thing (tests put recorders and gates in).
struct ProgressEnvironment {
  /// Registers the feed; `subscribe_client_progress` when empty.
  ProgressSubscribe subscribe;
  /// Makes the bar of the given length; a `ProgressBar` on standard error when empty.
  std::function<std::unique_ptr<ProgressDisplay>(uint64_t length, const ProgressStyle& style)>
      create_display;
  /// Columns of the console (standard output, else error, else input); none without one.
  std::function<std::optional<std::size_t>()> console_width;
  /// The bar thread's pause between two polls; when empty, a wait of
  /// `poll_interval` that the last finished report cuts short.
  std::function<void(std::chrono::milliseconds)> poll_pause;
  /// The longest pause between two polls.
  std::chrono::milliseconds poll_interval{66};
  /// The pause after each simulated report in test mode.
  std::function<void(std::chrono::milliseconds)> mock_pause;
};

/// The two-line style of the commands' bars: the message over the whole
/// width, then " {percent}%[" a 25-cell bar of "██░" "] [HH:MM:SS]".
[[nodiscard]] ProgressStyle default_progress_style();

/// One run of a progress bar: the shared cells, the bar thread, and how many
/// finished reports end it.
class ProgressBarState {
 public:
  ProgressBarState(ProgressStyle style, uint64_t expected_finishes, bool test_mode,
                   ProgressEnvironment environment = {});
  /// A bar thread still running is detached: it holds its own references
  /// and ends when its end condition holds, or with the process.
  ~ProgressBarState();
  ProgressBarState(const ProgressBarState&) = delete;
  ProgressBarState& operator=(const ProgressBarState&) = delete;

  [[nodiscard]] const std::shared_ptr<ProgressCells>& cells() const { return cells_; }
  [[nodiscard]] uint64_t expected_finishes() const { return expected_finishes_; }

 private:
  friend void start_progress_bar(ProgressBarState& state);
  friend void join_progress_bar(ProgressBarState& state);

  ProgressStyle style_;
  std::shared_ptr<ProgressCells> cells_;
  uint64_t expected_finishes_;
  bool test_mode_;
  ProgressEnvironment environment_;
  std::thread bar_thread_;
};

/// Starts the bar thread, then subscribes the feed (or, in test mode, feeds
/// `expected_finishes` simulated "mock finish" reports 50 ms apart and
/// returns after them).
void start_progress_bar(ProgressBarState& state);

/// Queues a line that the bar thread prints above the bar on a later poll;
/// lines still queued when the bar ends are dropped.
void print_above_progress_bar(ProgressBarState& state, std::string text);

/// Waits until the bar thread has ended; returns at once without one.
void join_progress_bar(ProgressBarState& state);

/// Counts every expected finished report as received, then joins: ends the
/// bar after a failed library call, within one poll.
void finish_progress_bar(ProgressBarState& state);

/// The feed: stores the report's fraction and message and counts a finished
/// report. Takes only the cells' own locks, one at a time.
void record_status_update(ProgressCells& cells, const ProgressReport& update);

}  // namespace velk
