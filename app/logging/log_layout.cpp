/*
 * Formats log records as text. It pairs a UTC timestamp with microseconds with a fixed-width level
 * and the record's location. Below them it lists one line per enclosing span.
 */
#include "app/logging/log_layout.h"

#include <fmt/format.h>

#include <ctime>

namespace velk {

namespace {

// Each name is five characters wide, so targets and messages line up across levels.
std::string_view padded_level(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return " INFO";
    case LogLevel::Warn:
      return " WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  // Reached only for a level outside the enum.
  return "?????";
}

}  // namespace

std::string rfc3339_micros(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  // Integer division truncates toward zero. Example: -1 µs gives seconds 0 and fraction -1, which
  // become -1 and 999999, printed as 1969-12-31T23:59:59.999999Z.
  if (fraction < 0) {  // before 1970: the fraction still counts forwards
    fraction += 1'000'000;
    seconds -= 1;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
}

std::string format_log_event(const LogEvent& event) {
  std::string out =
      fmt::format("  {} {} {}: {}\n    at {}:{}\n", rfc3339_micros(event.time),
                  padded_level(event.level), event.target, event.message, event.file, event.line);
  for (const auto& span : event.spans) {
    out += fmt::format("    in {}::{}", span.target, span.name);
    // Fields print as " with a: 1, b: 2", and a span without fields prints no " with".
    for (std::size_t i = 0; i < span.fields.size(); ++i) {
      out += fmt::format("{} {}: {}", i == 0 ? " with" : ",", span.fields[i].name,
                         span.fields[i].value);
    }
    out += '\n';
  }
  out += '\n';
  return out;
}

}  // namespace velk
