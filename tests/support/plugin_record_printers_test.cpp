/*
 * Checks that the printers render a run result, a timeout and an exercise description field by
 * field through GoogleTest's PrintToString, so that a failed comparison shows which field differs.
 * One test covers a full record, a default one and two smaller records.
 */
#include "support/plugin_record_printers.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

// A failed comparison must show which field differs, not the records' bytes.
TEST(PluginRecordPrintersTest, RecordsPrintFieldByField) {
  // One failed test whose message holds a newline, and two logs given in reverse name order. The
  // expected text therefore shows the newline escaped and the logs sorted, with stderr before
  // stdout.
  const RunResult result{
      .status = RunOutcome::TestsFailed,
      .test_results = {{.name = "T: a",
                        .successful = false,
                        .points = {"1.1"},
                        .message = "no\n",
                        .exception = {"at x"}}},
      .logs = {{"stdout", "out"}, {"stderr", ""}},
  };
  EXPECT_EQ(::testing::PrintToString(result),
            "RunResult{status: TestsFailed, test_results: [\n"
            "  TestResult{name: \"T: a\", successful: false, points: { \"1.1\" }, message: "
            "\"no\\n\", exception: { \"at x\" }}\n"
            "], logs: { (\"stderr\", \"\"), (\"stdout\", \"out\") }}");
  // A default RunResult prints status Passed and closes its empty list on the same line, since no
  // test result adds a line break.
  EXPECT_EQ(::testing::PrintToString(RunResult{}),
            "RunResult{status: Passed, test_results: [], logs: {}}");
  EXPECT_EQ(::testing::PrintToString(TestTimeout{2, 500}),
            "TestTimeout{seconds: 2, nanoseconds: 500}");
  EXPECT_EQ(::testing::PrintToString(ExerciseDesc{.name = "e", .tests = {{"A b", {"1"}}}}),
            "ExerciseDesc{name: \"e\", tests: { TestDesc{name: \"A b\", points: { \"1\" }} }}");
}

}  // namespace
}  // namespace velk
