/*
 * Tests how the wrapper converts the millisecond timeout setting and how run_exercise_tests treats
 * a plugin's result. A FakePlugin returns a fixed result or error and records the timeouts it was
 * given, so each test can check both what the wrapper passed in and what it handed back.
 */
#include "framework/plugin/test_run_wrapper.h"

#include <gtest/gtest.h>

#include "framework/fake_plugin.h"
#include "support/plugin_record_printers.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

TEST(TestTimeoutTest, MillisecondsBecomeSecondsAndNanoseconds) {
  const struct {
    uint32_t ms;
    uint64_t seconds;
    uint32_t nanoseconds;
  } cases[] = {
      {1500, 1, 500'000'000},
      {999, 0, 999'000'000},
      {1000, 1, 0},
      {0, 0, 0},
      {4294967295u, 4'294'967, 295'000'000},
  };
  // Seconds are ms / 1000 and nanoseconds the remainder times 1,000,000: 1500 gives 1 s and
  // 500,000,000 ns, and the largest 32-bit value, 4294967295, gives 4,294,967 s and 295,000,000
  // ns.
  for (const auto& c : cases) {
    const auto timeout = test_timeout_from_setting(c.ms);
    ASSERT_TRUE(timeout.has_value()) << c.ms;
    EXPECT_EQ(*timeout, (TestTimeout{c.seconds, c.nanoseconds})) << c.ms;
    // duration() turns the pair back into exactly the milliseconds given.
    EXPECT_EQ(timeout->duration(), std::chrono::milliseconds(c.ms)) << c.ms;
  }
  EXPECT_EQ(test_timeout_from_setting(std::nullopt), std::nullopt);
}

TEST(TestRunWrapperTest, OnlyAPassedRunWithoutTestsIsReplaced) {
  const TestResult one{
      .name = "t", .successful = true, .points = {"1"}, .message = {}, .exception = {}};
  const std::unordered_map<std::string, std::string> logs = {{"stdout", "out"},
                                                             {"compiler_output", "c"}};
  const struct {
    RunOutcome status;
    std::vector<TestResult> tests;
    bool replaced;
  } cases[] = {
      {RunOutcome::Passed, {}, true},
      {RunOutcome::Passed, {one}, false},
      {RunOutcome::Passed, {one, one}, false},
      {RunOutcome::TestsFailed, {}, false},
      {RunOutcome::CompilationFailed, {}, false},
      {RunOutcome::Interrupted, {}, false},
      {RunOutcome::UnexpectedError, {}, false},
  };
  // Only a Passed run with no test results becomes TestsFailed with the single tests_found_test,
  // keeping its logs; any other status, or a Passed run with results, comes back equal to what the
  // plugin gave.
  for (const auto& c : cases) {
    const RunResult original{.status = c.status, .test_results = c.tests, .logs = logs};
    testing::FakePlugin plugin;
    plugin.run = [&] { return std::expected<RunResult, FrameworkError>(original); };
    const testing::TempDir dir;
    auto result = run_exercise_tests(plugin, dir.path());
    ASSERT_TRUE(result.has_value());
    if (c.replaced) {
      EXPECT_EQ(*result, (RunResult{.status = RunOutcome::TestsFailed,
                                    .test_results = {tests_found_test()},
                                    .logs = logs}));
    } else {
      EXPECT_EQ(*result, original) << run_outcome_name(c.status);
    }
  }
}

TEST(TestRunWrapperTest, TheStandInTest) {
  const TestResult t = tests_found_test();
  EXPECT_EQ(t.name, "Tests found test");
  EXPECT_FALSE(t.successful);
  EXPECT_TRUE(t.points.empty());
  EXPECT_TRUE(t.exception.empty());
  EXPECT_EQ(t.message,
            "No tests found. Did you terminate your program with an exit() command?\n"
            "You can also try submitting the exercise to the server.");
  // The length pins the exact text, newline included.
  EXPECT_EQ(t.message.size(), 126u);
}

TEST(TestRunWrapperTest, NoSettingsMeansNoTimeOutAndErrorsPassUnchanged) {
  const testing::TempDir dir;
  testing::FakePlugin plugin;
  plugin.run = [] {
    return std::expected<RunResult, FrameworkError>(std::unexpected(FrameworkError::command(
        ChildCommandError::time_out("sleep 5", std::chrono::seconds(1), "", ""))));
  };
  auto result = run_exercise_tests(plugin, dir.path());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_chain(result.error()),
            "Failed to run command: Command sleep 5 timed out after 1 seconds.");
  // The plugin ran once with no timeout, and its timed-out command error reached the caller with
  // its chain unchanged.
  EXPECT_EQ(plugin.timeouts, (std::vector<std::optional<TestTimeout>>{std::nullopt}));
}

}  // namespace
}  // namespace velk
