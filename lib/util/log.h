#pragma once

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace velk {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

[[nodiscard]] std::string_view log_level_name(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string_view target;  // module path, such as "velkit_framework::command"
  std::string message;
  std::string_view file = {};  // source file of the log call, relative to the source tree
  unsigned line = 0;
};

/// A format string that also remembers where the log call is: converts from
/// the literal at the call site, checked at compile time like fmt's own.
template <typename... Args>
struct LogFormat {
  template <typename S>
  consteval LogFormat(const S& text, std::source_location where = std::source_location::current())
      : format(text), location(where) {}
  fmt::format_string<Args...> format;
  std::source_location location;
};

/// Where log records go. The program installs one when logging is enabled;
/// tests install a capture. Implementations must be thread-safe.
class LogSink {
 public:
  virtual ~LogSink() = default;
  /// The most verbose level enabled for any target; nothing above it is formatted.
  [[nodiscard]] virtual LogLevel max_level() const = 0;
  [[nodiscard]] virtual bool enabled(std::string_view target, LogLevel level) const = 0;
  virtual void write(const LogRecord& record) = 0;
};

/// Installs the process-wide sink (nullptr switches logging off) and returns
/// the previous one.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);

namespace detail {
// The most verbose level any sink wants, 0 when off: the cheap check that
// keeps disabled log calls from formatting anything.
extern std::atomic<int> g_max_log_level;
void dispatch_log(LogLevel level, std::string_view target, std::string message,
                  const std::source_location& where);
bool sink_enabled(std::string_view target, LogLevel level);
}  // namespace detail

[[nodiscard]] inline bool log_enabled(std::string_view target, LogLevel level) {
  return static_cast<int>(level) <= detail::g_max_log_level.load(std::memory_order_relaxed) &&
         detail::sink_enabled(target, level);
}

/// Logs a formatted message under the module's target; formats only when
/// the level is enabled for that target.
template <typename... Args>
void log(LogLevel level, std::string_view target, LogFormat<std::type_identity_t<Args>...> format,
         Args&&... args) {
  if (!log_enabled(target, level)) return;
  detail::dispatch_log(level, target, fmt::format(format.format, std::forward<Args>(args)...),
                       format.location);
}

}  // namespace velk
