#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/log.h"

namespace velk::testing {

/// Captures every log record at or below `level` while alive, restoring the
/// previous sink afterwards.
class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    LogLevel level;
    std::string target;
    std::string message;
  };
  [[nodiscard]] std::vector<Line> lines() const;
  /// True when some captured message contains the text.
  [[nodiscard]] bool contains(std::string_view text) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<LogSink> previous_;
};

}  // namespace velk::testing
