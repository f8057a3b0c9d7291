/*
 * Keeps the process-wide log sink behind a mutex and mirrors its most verbose level into an
 * atomic. Disabled log calls therefore return without taking the lock.
 */
#include "util/log.h"

#include <mutex>

namespace velk {

namespace detail {
std::atomic<int> g_max_log_level{0};
}

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<LogSink> g_sink;

// Returning a shared copy keeps a sink that is replaced meanwhile alive until the caller's write
// finishes.
std::shared_ptr<LogSink> current_sink() {
  std::lock_guard lock(g_sink_mutex);
  return g_sink;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Trace: return "TRACE";
  }
  return "?";
}

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(g_sink_mutex);
  std::swap(g_sink, sink);
  // Set under the same lock as the sink, so it matches the sink last installed. 0 disables every
  // level, since the lowest level is 1.
  detail::g_max_log_level.store(g_sink ? static_cast<int>(g_sink->max_level()) : 0, std::memory_order_relaxed);
  // After the swap, the parameter holds the previous sink.
  return sink;
}

namespace detail {

bool sink_enabled(std::string_view target, LogLevel level) {
  auto sink = current_sink();
  return sink && sink->enabled(target, level);
}

void dispatch_log(LogLevel level, std::string_view target, std::string message,
                  const std::source_location& where) {
  if (auto sink = current_sink()) {
    sink->write(LogRecord{level, target, std::move(message), where.file_name(), where.line()});
  }
}

}  // namespace detail

}  // namespace velk
