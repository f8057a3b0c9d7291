/*
 * Draws a progress bar in place on a terminal, by default standard error. Each public update takes
 * mutex_, changes the state and calls draw_locked. That function rate-limits redraws, renders the
 * style into lines, erases the rows drawn last time and writes the new lines; drawn_rows_ records
 * how many wrapped rows the drawing took. A ticker thread, coordinated through ticker_mutex_,
 * redraws at a fixed interval and picks up changes the rate limit held back; it is stopped before
 * the bar finishes or is destroyed. Off a terminal nothing is drawn; only printed lines and the
 * final message are written.
 */
#include "app/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "app/progress_render.h"
#include "app/terminal/terminal_text.h"
#include "util/text.h"

namespace velk {

namespace {

class StderrOutput final : public ProgressOutput {
 public:
  [[nodiscard]] bool is_terminal() const override { return isatty(STDERR_FILENO) == 1; }

  [[nodiscard]] std::optional<std::size_t> width() const override {
    winsize size{};
    // A failed ioctl or a zero column count gives no width; draw_locked then falls back to 80
    // columns.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
  }

  void write(std::string_view bytes) override {
    // Through stdio, so that the bar stays in order with other writers of
    // standard error.
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
  }
};

// Terminal rows a line of text takes once the terminal wraps it.
std::size_t rows_of(std::string_view line, std::size_t width) {
  std::size_t columns = display_width(line);
  if (columns == 0 || width == 0) return 1;
  // Ceiling division: 85 columns on an 80-column terminal take 2 rows, and an empty line still
  // takes 1.
  return (columns + width - 1) / width;
}

// The visible width of a rendered line: its SGR sequences take no room.
std::string strip_sgr(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Skips from ESC [ through the next 'm'; an unterminated sequence drops the rest of the line.
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      auto end = line.find('m', i);
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    out += line[i];
  }
  return out;
}

constexpr std::size_t kFallbackWidth = 80;

}  // namespace

std::shared_ptr<ProgressOutput> stderr_progress_output() {
  return std::make_shared<StderrOutput>();
}

ProgressBar::ProgressBar(uint64_t length, ProgressStyle style)
    : ProgressBar(length, std::move(style), Options{}) {}

ProgressBar::ProgressBar(uint64_t length, ProgressStyle style, Options options)
    : length_(length),
      style_(std::move(style)),
      output_(options.output ? std::move(options.output) : stderr_progress_output()),
      clock_(options.clock ? std::move(options.clock)
                           : [] { return std::chrono::steady_clock::now(); }),
      min_redraw_interval_(options.min_redraw_interval),
      start_(clock_()) {}

ProgressBar::~ProgressBar() { stop_ticker(); }

void ProgressBar::set_position(uint64_t position) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  // Positions past the length are clamped, so the bar never shows more than full.
  position_ = std::min(position, length_);
  draw_locked(false);
}

void ProgressBar::set_message(std::string message) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  message_ = std::move(message);
  draw_locked(false);
}

void ProgressBar::println(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::string text = sanitize_terminal_text(line, true) + "\n";
  // Off a terminal, or after finishing, the line is written plainly, with no erase or redraw.
  if (!output_->is_terminal() || finished_) {
    output_->write(text);
    return;
  }
  std::string bytes = erase_locked() + text;
  // The erase is already in the bytes, so the forced draw that follows must not erase the old rows
  // a second time.
  drawn_rows_ = 0;
  output_->write(bytes);
  draw_locked(true);
}

void ProgressBar::enable_steady_tick(std::chrono::milliseconds interval) {
  // Any running ticker is joined first, so at most one ticker thread exists at a time.
  stop_ticker();
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    // Drawn before the ticker starts, so the bar appears at once rather than after the first
    // interval.
    draw_locked(true);
  }
  std::lock_guard lock(ticker_mutex_);
  ticker_stop_ = false;
  ticker_ = std::thread([this, interval] { tick_loop(interval); });
}

void ProgressBar::disable_steady_tick() { stop_ticker(); }

void ProgressBar::finish_with_message(std::string message) {
  // The ticker is stopped before mutex_ is taken: tick_loop takes mutex_ itself, and joining it
  // while holding mutex_ could deadlock.
  stop_ticker();
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  message_ = std::move(message);
  position_ = length_;
  if (!output_->is_terminal()) {
    if (!message_.empty()) output_->write(sanitize_terminal_text(message_, true) + "\n");
    return;
  }
  draw_locked(true);
  // The bar stays where it is; whatever comes next starts below it.
  output_->write("\n");
  drawn_rows_ = 0;
}

uint64_t ProgressBar::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

bool ProgressBar::is_finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::string ProgressBar::erase_locked() const {
  if (drawn_rows_ == 0) return {};
  std::string bytes = "\r";
  // With three rows drawn this gives a carriage return, ESC[2A to go up two rows, then ESC[J to
  // clear to the end of the screen; a single row needs only the carriage return.
  if (drawn_rows_ > 1) bytes += "\x1b[" + std::to_string(drawn_rows_ - 1) + "A";
  return bytes + "\x1b[J";
}

void ProgressBar::draw_locked(bool force) {
  if (!output_->is_terminal()) return;
  auto now = clock_();
  if (!force && last_draw_ && now - *last_draw_ < min_redraw_interval_) {
    // Left for the ticker, so that the last change shows even when no
    // further change comes to draw it.
    std::lock_guard ticker_lock(ticker_mutex_);
    redraw_pending_ = true;
    ticker_wake_.notify_all();
    return;
  }
  last_draw_ = now;
  {
    std::lock_guard ticker_lock(ticker_mutex_);
    redraw_pending_ = false;
  }
  std::size_t width = output_->width().value_or(kFallbackWidth);
  ProgressSnapshot snapshot{
      .position = position_,
      .length = length_,
      .message = message_,
      .elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_),
      .finished = finished_,
  };
  auto lines = render_progress(style_, snapshot, width, true);
  std::string bytes = erase_locked();
  std::size_t rows = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined without a trailing newline, so the cursor stays on the last bar row, where
    // the next erase starts.
    if (i > 0) bytes += '\n';
    bytes += lines[i];
    // Rows are counted on the text without SGR sequences, since those take no columns.
    rows += rows_of(strip_sgr(lines[i]), width);
  }
  drawn_rows_ = rows;
  output_->write(bytes);
}

void ProgressBar::stop_ticker() {
  std::thread ticker;
  {
    std::lock_guard lock(ticker_mutex_);
    ticker_stop_ = true;
    // The thread is moved out under the lock and joined only after releasing it, because tick_loop
    // needs ticker_mutex_ to see the stop.
    ticker = std::move(ticker_);
  }
  ticker_wake_.notify_all();
  if (ticker.joinable()) ticker.join();
}

void ProgressBar::tick_loop(std::chrono::milliseconds interval) {
  std::unique_lock lock(ticker_mutex_);
  while (true) {
    // Wakes after the interval, on a stop, or as soon as a draw was held back.
    ticker_wake_.wait_for(lock, interval, [this] { return ticker_stop_ || redraw_pending_; });
    if (ticker_stop_) return;
    // A held-back change waits one more min_redraw_interval, so the forced draw lands after the
    // rate limit has passed; a stop during that wait ends the loop.
    if (redraw_pending_ &&
        ticker_wake_.wait_for(lock, min_redraw_interval_, [this] { return ticker_stop_; })) {
      return;
    }
    // ticker_mutex_ is released before mutex_ is taken, because draw_locked takes ticker_mutex_
    // while mutex_ is held; holding them in the opposite order could deadlock.
    lock.unlock();
    {
      std::lock_guard bar_lock(mutex_);
      if (!finished_) draw_locked(true);
    }
    lock.lock();
  }
}

}  // namespace velk
