/*
 * Tests the logging front end. With no sink installed nothing is enabled. A LogCapture receives
 * only records at its level or above, with the target and the formatted message. Each record names
 * the calling file, relative to the source tree, and the line of the log call. A test that
 * installs its own sink restores the previous one through set_log_sink's return value.
 */
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "util/log.h"

namespace velk {
namespace {

TEST(LogTest, NothingIsFormattedWithoutASink) {
  int formatted = 0;
  EXPECT_FALSE(log_enabled("t", LogLevel::Error));
  log(LogLevel::Error, "t", "{}", (++formatted, 1));
  // The argument expression runs, but no sink receives anything.
  EXPECT_EQ(formatted, 1);
}

TEST(LogTest, CaptureReceivesEnabledLevelsOnly) {
  testing::LogCapture capture(LogLevel::Info);
  log(LogLevel::Info, "velkit_framework::command", "executing {}", "ls");
  log(LogLevel::Debug, "velkit_framework::command", "hidden");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "velkit_framework::command");
  EXPECT_EQ(lines[0].message, "executing ls");
}

TEST(LogTest, RecordNamesTheCallSite) {
  struct Sink final : LogSink {
    LogLevel max_level() const override { return LogLevel::Trace; }
    bool enabled(std::string_view, LogLevel) const override { return true; }
    void write(const LogRecord& record) override {
      file = record.file;
      line = record.line;
    }
    std::string file;
    unsigned line = 0;
  };
  auto sink = std::make_shared<Sink>();
  auto previous = set_log_sink(sink);
  // Taken from the line just before the call, so the log call must stay directly below it.
  unsigned expected_line = __LINE__ + 1;
  log(LogLevel::Warn, "t", "at {}", "here");
  set_log_sink(previous);
  // The file is relative to the source tree, whatever directory it was built in.
  EXPECT_EQ(sink->file, "tests/util/log_test.cpp");
  EXPECT_EQ(sink->line, expected_line);
}

}  // namespace
}  // namespace velk
