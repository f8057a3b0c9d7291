/*
 * Installs an in-memory log sink for the lifetime of a LogCapture and restores the previous sink
 * in its destructor. The sink accepts records at or below its level, copies level, target and
 * message under a mutex, and lines() returns a snapshot copy, so contains() scans the messages
 * without holding the lock.
 */
#include "support/log_capture.h"

namespace velk::testing {

class LogCapture::Sink final : public LogSink {
 public:
  explicit Sink(LogLevel level) : level_(level) {}
  LogLevel max_level() const override { return level_; }
  bool enabled(std::string_view, LogLevel level) const override { return level <= level_; }
  void write(const LogRecord& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({record.level, std::string(record.target), record.message});
  }
  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  LogLevel level_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

LogCapture::LogCapture(LogLevel level)
    : sink_(std::make_shared<Sink>(level)), previous_(set_log_sink(sink_)) {}

LogCapture::~LogCapture() { set_log_sink(previous_); }

std::vector<LogCapture::Line> LogCapture::lines() const { return sink_->lines(); }

bool LogCapture::contains(std::string_view text) const {
  for (const auto& line : lines()) {
    if (line.message.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velk::testing
