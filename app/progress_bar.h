#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/progress_style.h"

namespace velk {

/// What a bar does; the bar thread drives it through this so that tests can
/// watch the calls.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual void set_position(uint64_t position) = 0;
  virtual void set_message(std::string message) = 0;
  /// Prints one line above the bar, which then is drawn again below it.
  virtual void println(std::string_view line) = 0;
  /// Redraws at least once per interval (so the elapsed time runs) until
  /// switched off or finished.
  virtual void enable_steady_tick(std::chrono::milliseconds interval) = 0;
  virtual void disable_steady_tick() = 0;
  /// Sets the message and the full length, draws the bar a last time and
  /// leaves it on the screen.
  virtual void finish_with_message(std::string message) = 0;
};

/// Where a bar draws: a terminal or not, its width, and the writing itself.
class ProgressOutput {
 public:
  virtual ~ProgressOutput() = default;
  [[nodiscard]] virtual bool is_terminal() const = 0;
  /// Columns of the terminal, when known.
  [[nodiscard]] virtual std::optional<std::size_t> width() const = 0;
  /// Writes and flushes; a failure is dropped, a bar is never worth an error.
  virtual void write(std::string_view bytes) = 0;
};

/// Standard error.
[[nodiscard]] std::shared_ptr<ProgressOutput> stderr_progress_output();

/// A terminal progress bar. On a terminal it redraws itself in place (in
/// colour), at most once per `min_redraw_interval` unless something must
/// show at once (a change held back shows on the next redraw, or through
/// the steady tick within that interval); elsewhere it draws nothing and writes only the lines
/// printed above it and the final message, as plain lines. Thread-safe.
class ProgressBar final : public ProgressDisplay {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  struct Options {
    std::shared_ptr<ProgressOutput> output;  // standard error when null
    Clock clock;                             // the steady clock when empty
    std::chrono::milliseconds min_redraw_interval{50};
  };

  ProgressBar(uint64_t length, ProgressStyle style);
  ProgressBar(uint64_t length, ProgressStyle style, Options options);
  ~ProgressBar() override;
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void set_position(uint64_t position) override;
  void set_message(std::string message) override;
  void println(std::string_view line) override;
  void enable_steady_tick(std::chrono::milliseconds interval) override;
  void disable_steady_tick() override;
  void finish_with_message(std::string message) override;

  [[nodiscard]] uint64_t position() const;
  [[nodiscard]] bool is_finished() const;

 private:
  void draw_locked(bool force);
  [[nodiscard]] std::string erase_locked() const;
  void stop_ticker();
  void tick_loop(std::chrono::milliseconds interval);

  const uint64_t length_;
  const ProgressStyle style_;
  const std::shared_ptr<ProgressOutput> output_;
  const Clock clock_;
  const std::chrono::milliseconds min_redraw_interval_;
  const std::chrono::steady_clock::time_point start_;

  mutable std::mutex mutex_;
  uint64_t position_ = 0;
  std::string message_;
  bool finished_ = false;
  std::size_t drawn_rows_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_draw_;

  std::mutex ticker_mutex_;
  std::condition_variable ticker_wake_;
  bool ticker_stop_ = false;
  bool redraw_pending_ = false;  // a change the rate limit held back
  std::thread ticker_;
};

}  // namespace velk
