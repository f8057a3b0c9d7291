#pragma once

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "util/log.h"

namespace velk {

/// A named value of a log event or span.
struct LogField {
  std::string name;
  std::string value;
};

/// What a log record shows of a span that encloses it.
struct LogSpanInfo {
  std::string target;
  std::string name;
  std::vector<LogField> fields;
};

/// A named stretch of work on the current thread: every log record made
/// inside it, by the program or the library, names it. Nest them as scopes.
class LogSpan {
 public:
  LogSpan(std::string_view target, std::string_view name, std::vector<LogField> fields = {});
  ~LogSpan();
  LogSpan(const LogSpan&) = delete;
  LogSpan& operator=(const LogSpan&) = delete;

 private:
  bool entered_ = false;
};

/// The spans that enclose the calling thread's code, innermost first.
[[nodiscard]] std::vector<LogSpanInfo> current_log_spans();

/// Logs a message with named fields (shown after it as ", name: value").
void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields = {},
               std::source_location where = std::source_location::current());

}  // namespace velk
