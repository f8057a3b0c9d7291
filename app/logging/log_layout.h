#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "app/logging/structured_log.h"
#include "util/log.h"

namespace velk {

/// One log record as the log file shows it.
struct LogEvent {
  std::chrono::system_clock::time_point time;
  LogLevel level = LogLevel::Info;
  std::string_view target;
  std::string_view message;  // with its fields already appended
  std::string_view file;
  unsigned line = 0;
  std::span<const LogSpanInfo> spans;  // innermost first
};

/// The time in UTC as RFC 3339 with microseconds: "2024-05-01T12:34:56.123456Z".
[[nodiscard]] std::string rfc3339_micros(std::chrono::system_clock::time_point time);

/// The record in the log file's multi-line layout: "  <time> <LEVEL> <target>:
/// <message>", then "    at <file>:<line>", then "    in <target>::<name>"
/// (and " with <fields>") for each enclosing span, then an empty line.
[[nodiscard]] std::string format_log_event(const LogEvent& event);

}  // namespace velk
