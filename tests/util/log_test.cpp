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

}  // namespace
}  // namespace velk
