/*
 * Checks the text layout of log records. Each record has a UTC RFC 3339 time with six fractional
 * digits, a fixed-width level column, the target and the message. Then comes an at line with the
 * file and line, an in line for each span, and a blank line that ends the record.
 */
#include "app/logging/log_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk {
namespace {

using std::chrono::microseconds;
using std::chrono::system_clock;

// The second case shows that fractional microseconds are not rounded up to the next second, and
// the last case falls on a leap day.
TEST(LogLayout, TimeIsUtcWithMicroseconds) {
  struct Case {
    int64_t micros;
    std::string_view text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {1'999'999, "1970-01-01T00:00:01.999999Z"},
      {1'714'566'896'123'456, "2024-05-01T12:34:56.123456Z"},
      {951'782'400'000'001, "2000-02-29T00:00:00.000001Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_micros(system_clock::time_point(microseconds(c.micros))), c.text);
  }
}

TEST(LogLayout, RecordWithLocationAndSpansInnermostFirst) {
  // Listed innermost first. The expected output keeps this order and joins each span's fields as
  // name: value pairs after the word with.
  std::vector<LogSpanInfo> spans{
      {"velk::commands", "download", {{"course", "c1"}, {"currentdir", "false"}}},
      {"velk", "run", {}},
  };
  struct Case {
    LogLevel level;
    std::span<const LogSpanInfo> spans;
    std::string expected;
  } cases[] = {
      {LogLevel::Info,
       {},
       "  2024-05-01T12:34:56.123456Z  INFO velkit: downloading, id: 7\n"
       "    at lib/velkit/download.cpp:42\n"
       "\n"},
      {LogLevel::Trace, spans,
       "  2024-05-01T12:34:56.123456Z TRACE velkit: downloading, id: 7\n"
       "    at lib/velkit/download.cpp:42\n"
       "    in velk::commands::download with course: c1, currentdir: false\n"
       "    in velk::run\n"
       "\n"},
  };
  for (const auto& c : cases) {
    LogEvent event{.time = system_clock::time_point(microseconds(1'714'566'896'123'456)),
                   .level = c.level,
                   .target = "velkit",
                   .message = "downloading, id: 7",
                   .file = "lib/velkit/download.cpp",
                   .line = 42,
                   .spans = c.spans};
    EXPECT_EQ(format_log_event(event), c.expected);
  }
}

TEST(LogLayout, LevelsAreFiveCharactersWide) {
  struct Case {
    LogLevel level;
    std::string_view shown;
  } cases[] = {{LogLevel::Error, "ERROR"},
               {LogLevel::Warn, " WARN"},
               {LogLevel::Info, " INFO"},
               {LogLevel::Debug, "DEBUG"},
               {LogLevel::Trace, "TRACE"}};
  for (const auto& c : cases) {
    LogEvent event{.time = system_clock::time_point(),
                   .level = c.level,
                   .target = "t",
                   .message = "m",
                   .file = "f",
                   .line = 1,
                   .spans = {}};
    // Two spaces and the 27-character timestamp fill columns 0 to 28, and a space is column 29, so
    // the level starts at 30. The seven characters taken are the five-wide level, a space and the
    // one-letter target.
    EXPECT_EQ(format_log_event(event).substr(30, 7), std::string(c.shown) + " t");
  }
}

}  // namespace
}  // namespace velk
