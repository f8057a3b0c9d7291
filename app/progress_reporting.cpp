/*
 * Runs a progress bar on its own thread, fed from the library's progress reports through a shared
 * ProgressCells. Reporters write progress, message and a finished count into the cells under
 * separate mutexes. The bar thread polls the cells, forwards changes and queued lines to a
 * ProgressDisplay, and finishes once the finished count reaches the expected number.
 * ProgressEnvironment lets tests replace the subscription, display, console width and pauses, with
 * fill_defaults supplying the real ones. A caller starts the bar, may queue lines above it, and
 * ends with finish_progress_bar or join_progress_bar.
 */
#include "app/progress_reporting.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "app/terminal/terminal.h"
#include "app/terminal/terminal_text.h"

namespace velk {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kBarLength = 100;
constexpr auto kMockInterval = 50ms;
constexpr auto kSteadyTick = 1s;

void fill_defaults(ProgressEnvironment& env) {
  if (!env.subscribe) env.subscribe = subscribe_client_progress;
  if (!env.create_display) {
    env.create_display = [](uint64_t length, const ProgressStyle& style) {
      return std::make_unique<ProgressBar>(length, style);
    };
  }
  if (!env.console_width) env.console_width = console_columns;
  if (!env.mock_pause)
    env.mock_pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

// The lock is taken between the count's change and the notification, so a
// bar thread that has just found the count short is already waiting.
void wake_bar(ProgressCells& cells) {
  { std::lock_guard lock(cells.wake_mutex); }
  cells.wake.notify_all();
}

void pause_bar(ProgressCells& cells, uint64_t expected, const ProgressEnvironment& env) {
  // A test hook replaces the wait entirely, so it does not wake early on finishes.
  if (env.poll_pause) {
    env.poll_pause(env.poll_interval);
    return;
  }
  std::unique_lock lock(cells.wake_mutex);
  // Waits one poll interval, waking early once the finished count reaches the expected value.
  cells.wake.wait_for(lock, env.poll_interval,
                      [&] { return cells.finished_count.load() >= expected; });
}

uint64_t bar_position(double value, uint64_t length) {
  // NaN fails this comparison too; for example 42.7 gives 42, and any value at or past the length
  // gives the length.
  if (!(value > 0.0)) return 0;  // negative or not a number
  if (value >= static_cast<double>(length)) return length;
  return static_cast<uint64_t>(value);
}

void run_bar(const ProgressStyle& style, ProgressCells& cells, uint64_t length, uint64_t expected,
             const ProgressEnvironment& env) {
  auto bar = env.create_display(length, style);
  bar->enable_steady_tick(kSteadyTick);
  // The first poll sets the position unless the fraction already stands at
  // 1 %: the last value starts there, not at 0.
  double last_position = 1.0;
  std::string last_message;
  while (true) {
    double value = 0.0;
    {
      std::lock_guard lock(cells.progress_mutex);
      // The fraction is scaled to bar units here: 0.42 of 100 is 42.
      value = cells.progress * static_cast<double>(length);
    }
    // Only moves of more than 0.01 units are passed on, so repeated polls of an unchanged value
    // never reach the bar.
    if (std::abs(value - last_position) > 0.01) {
      bar->set_position(bar_position(value, length));
      last_position = value;
    }

    std::string message;
    {
      std::lock_guard lock(cells.message_mutex);
      message = cells.message;
    }
    // The check compares the message's byte length with the console's columns, cutting it with
    // utf8_prefix before it is compared with the last message.
    if (auto width = env.console_width(); width && message.size() > *width) {
      message = std::string(utf8_prefix(message, *width));
    }
    if (message != last_message) {
      bar->set_message(message);
      last_message = std::move(message);
    }

    std::optional<std::string> line;
    {
      std::lock_guard lock(cells.lines_mutex);
      // One queued line per poll, so a burst of lines drains over several polls.
      if (!cells.pending_lines.empty()) {
        line = std::move(cells.pending_lines.front());
        cells.pending_lines.pop_front();
      }
    }
    if (line) bar->println(*line);

    // At least, not exactly: two finished reports within one poll, or one
    // arriving just after finish_progress_bar, would otherwise step over the
    // expected count and leave the bar (and its joiner) waiting forever.
    if (cells.finished_count.load() >= expected) {
      bar->disable_steady_tick();
      // The final message is read under its lock, so a late report cannot change it halfway
      // through the call.
      std::lock_guard lock(cells.message_mutex);
      bar->finish_with_message(cells.message);
      return;
    }
    pause_bar(cells, expected, env);
  }
}

}  // namespace

ProgressStyle default_progress_style() {
  auto style =
      ProgressStyle::create("{wide_msg}\n {percent}%[{bar:25.white}] [{elapsed_precise}]", "██░");
  if (!style) {
    fmt::print(stderr, "known to be valid\n");
    std::abort();
  }
  return *std::move(style);
}

ProgressBarState::ProgressBarState(ProgressStyle style, uint64_t expected_finishes, bool test_mode,
                                   ProgressEnvironment environment)
    : style_(std::move(style)),
      cells_(std::make_shared<ProgressCells>()),
      expected_finishes_(expected_finishes),
      test_mode_(test_mode),
      environment_(std::move(environment)) {
  fill_defaults(environment_);
}

ProgressBarState::~ProgressBarState() {
  // Detached, not joined: the thread holds its own copies of the style, cells and environment, so
  // it may outlive the state.
  if (bar_thread_.joinable()) bar_thread_.detach();
}

void record_status_update(ProgressCells& cells, const ProgressReport& update) {
  {
    std::lock_guard lock(cells.progress_mutex);
    cells.progress = update.progress;
  }
  {
    std::lock_guard lock(cells.message_mutex);
    cells.message = update.message;
  }
  if (update.finished) {
    cells.finished_count.fetch_add(1);
    wake_bar(cells);
  }
}

void start_progress_bar(ProgressBarState& state) {
  std::shared_ptr<ProgressCells> feed_cells = state.cells_;
  // A thread left from an earlier start is detached, because assigning over a joinable std::thread
  // calls std::terminate.
  if (state.bar_thread_.joinable()) state.bar_thread_.detach();
  // The lambda captures copies, so the thread never touches the state object after start.
  state.bar_thread_ = std::thread([style = state.style_, cells = state.cells_,
                                   expected = state.expected_finishes_, env = state.environment_] {
    // Nothing the bar does may end the command: a failure here only
    // costs the bar.
    try {
      run_bar(style, *cells, kBarLength, expected, env);
    } catch (...) {
    }
  });
  if (!state.test_mode_) {
    // The subscriber keeps its own reference to the cells, so they stay alive for as long as the
    // tracker holds the feed.
    state.environment_.subscribe([cells = std::move(feed_cells)](ProgressReport report) {
      record_status_update(*cells, report);
    });
    return;
  }
  // Test mode feeds the expected number of finished reports itself, pausing between them, instead
  // of subscribing.
  for (uint64_t i = 0; i < state.expected_finishes_; ++i) {
    record_status_update(
        *feed_cells,
        ProgressReport{.message = "mock finish", .progress = 1.0, .time = 0, .finished = true});
    state.environment_.mock_pause(kMockInterval);
  }
}

void print_above_progress_bar(ProgressBarState& state, std::string text) {
  auto& cells = *state.cells();
  std::lock_guard lock(cells.lines_mutex);
  cells.pending_lines.push_back(std::move(text));
}

void join_progress_bar(ProgressBarState& state) {
  if (state.bar_thread_.joinable()) state.bar_thread_.join();
  // Leaving an empty thread makes later joins and the destructor do nothing.
  state.bar_thread_ = std::thread();
}

void finish_progress_bar(ProgressBarState& state) {
  // Sets the count straight to the expected value, so the bar finishes on its next check even if
  // no finished report came.
  state.cells()->finished_count.exchange(state.expected_finishes());
  wake_bar(*state.cells());
  join_progress_bar(state);
}

}  // namespace velk
