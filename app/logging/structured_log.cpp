/*
 * Keeps a per-thread stack of entered spans and builds field-annotated log messages. Spans push on
 * construction and pop on destruction, so they must end in reverse order of entry.
 */
#include "app/logging/structured_log.h"

namespace velk {

namespace {

thread_local std::vector<LogSpanInfo> t_spans;  // outermost first

}  // namespace

LogSpan::LogSpan(std::string_view target, std::string_view name, std::vector<LogField> fields) {
  // Nothing to remember while logging is off.
  if (detail::g_max_log_level.load(std::memory_order_relaxed) == 0) return;
  t_spans.push_back(LogSpanInfo{std::string(target), std::string(name), std::move(fields)});
  // Marks the push, so the destructor pops only what this span added; a span made while logging
  // was off never pops, even if logging has since come on.
  entered_ = true;
}

LogSpan::~LogSpan() {
  if (entered_ && !t_spans.empty()) t_spans.pop_back();
}

std::vector<LogSpanInfo> current_log_spans() {
  return std::vector<LogSpanInfo>(t_spans.rbegin(), t_spans.rend());
}

void log_event(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<LogField> fields, std::source_location where) {
  if (!log_enabled(target, level)) return;
  std::string text(message);
  for (const auto& field : fields) {
    text += ", ";
    text += field.name;
    text += ": ";
    text += field.value;
  }
  detail::dispatch_log(level, target, std::move(text), where);
}

}  // namespace velk
