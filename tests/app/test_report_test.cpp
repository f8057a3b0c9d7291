/*
 * Checks the pieces of the local test report: the pass bar text, the ordering and filtering of
 * process logs, the name shown for an exercise path, and test_report_lines, which turns a
 * RunResult into the styled lines printed after a run. It also checks how a very long test message
 * is cut.
 */
#include "app/commands/test.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plugin_record_printers.h"
#include "util/bounded_text.h"

namespace velk {
namespace {

std::string repeat(std::string_view cell, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += cell;
  return out;
}

TEST(PassBar, PercentEndsInTheFourthColumnAndCellsFollowTheRatio) {
  struct Case {
    std::uint64_t passed, total;
    std::string expected;
  };
  // The percent is right-aligned to end in the fourth column and rounds down, as with 2/3 showing
  // 66%. Filled cells are passed × 64 / total rounded down: 3/4 gives 48, 2/3 gives 42.67 and so
  // 42, 1/20 gives 3.2 and so 3. Zero tests counts as all passed.
  const Case cases[] = {
      {3, 4, "  75%[" + repeat("█", 48) + repeat("░", 16) + "]"},
      {2, 3, "  66%[" + repeat("█", 42) + repeat("░", 22) + "]"},
      {3, 3, " 100%[" + repeat("█", 64) + "]"},
      {0, 5, "   0%[" + repeat("░", 64) + "]"},
      {1, 20, "   5%[" + repeat("█", 3) + repeat("░", 61) + "]"},
      {0, 0, " 100%[" + repeat("█", 64) + "]"},
      {3, 5, "  60%[" + repeat("█", 38) + repeat("░", 26) + "]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_pass_bar(c.passed, c.total, 64), c.expected) << c.passed << "/" << c.total;
}

TEST(TestLogs, OtherLogsByNameThenTheStandardStreamsAndNoEmptyOnes) {
  std::vector<std::pair<std::string, std::string>> logs{
      {"stdout", "out"}, {"zeta", "z"}, {"stderr", "err"}, {"compiler_output", "cc"}};
  // Logs other than stdout and stderr come first in name order, with the two standard streams
  // last; the order between those two is not checked.
  sort_logs(logs);
  ASSERT_EQ(logs.size(), 4U);
  EXPECT_EQ(logs[0].first, "compiler_output");
  EXPECT_EQ(logs[1].first, "zeta");
  EXPECT_TRUE(logs[2].first == "stdout" || logs[2].first == "stderr");
  // collect_nonempty_logs drops logs whose text is empty and keeps the rest.
  EXPECT_EQ(collect_nonempty_logs({{"a", ""}, {"b", "x"}}),
            (std::vector<std::pair<std::string, std::string>>{{"b", "x"}}));
}

TEST(ExerciseDisplayName, LastComponentThatIsText) {
  // The name is the last path component that is valid UTF-8: a bad last component falls back to
  // the one before it, and a path with no valid component gives an empty name.
  EXPECT_EQ(exercise_display_name("/p/course/part01 ex"), "part01 ex");
  EXPECT_EQ(exercise_display_name("/p/course/\xff"), "course");
  EXPECT_EQ(exercise_display_name("\xff"), "");
}

TestResult result(std::string name, bool ok, std::string message = {}) {
  TestResult made;
  made.name = std::move(name);
  made.successful = ok;
  made.message = std::move(message);
  return made;
}

TEST(TestReport, LinesForEachOutcome) {
  using enum OutputStyle;
  const std::string full = " 100%[" + repeat("█", 64) + "]";
  RunResult all_passed;
  all_passed.test_results = {result("a", true), result("b", true, "Passed"), result("c", true)};
  // Lines of a passing test in a passed run stay unprinted.
  all_passed.test_results[1].exception = {"trace"};
  // Valgrind found a leak in a test that passed: the run failed.
  RunResult leaked;
  leaked.status = RunOutcome::TestsFailed;
  // The status says the tests failed although both passed; only b, which carries exception lines,
  // is listed, with those lines after its message.
  leaked.test_results = {result("a", true, "Passed"), result("b", true, "Passed - see log below")};
  leaked.test_results[1].exception = {"==7== 4 bytes lost", "==7== ERROR SUMMARY: 1 errors"};
  RunResult one_failed;
  one_failed.status = RunOutcome::TestsFailed;
  one_failed.test_results = {result("a", true), result("b", false, "line1\nline2"),
                             result("c", true)};
  // With no tests and the default status, the report says no tests were found and still shows a
  // full bar.
  RunResult no_tests;
  RunResult broken;
  broken.status = RunOutcome::CompilationFailed;
  // The empty stdout log is left out; only compiler_output is printed under the heading.
  broken.logs = {{"stdout", ""}, {"compiler_output", "bad syntax"}};
  RunResult interrupted;
  // With no logs at all, the heading line is still printed, ending in a newline.
  interrupted.status = RunOutcome::Interrupted;

  struct Case {
    const char* what;
    RunResult run;
    std::vector<StyledLine> tail;  // after "", "Testing: ex"
  };
  // Each tail follows the two lines every report starts with. A failing test's message is printed
  // after a tab, without indenting its later lines, and is followed by two empty lines.
  const std::vector<Case> cases{
      {"all passed",
       all_passed,
       {{"", Plain},
        {"Test results: 3/3 tests passed", Green},
        {"All tests passed! Submit to server with 'velk submit'", Green},
        {full, Plain}}},
      {"one failed",
       one_failed,
       {{"Failed 'b'", Red},
        {"\tline1\nline2", Plain},
        {"", Plain},
        {"", Plain},
        {"Test results: 2/3 tests passed", Plain},
        {"  66%[" + repeat("█", 42) + repeat("░", 22) + "]", Plain}}},
      {"all passed, but the run failed",
       leaked,
       {{"Passed 'b'", Plain},
        {"\tPassed - see log below\n==7== 4 bytes lost\n==7== ERROR SUMMARY: 1 errors", Plain},
        {"", Plain},
        {"", Plain},
        {"Test results: 2/2 tests passed", Plain},
        {full, Plain},
        {"The test run failed although every test passed. The messages above tell why, if any.",
         Red}}},
      {"no tests",
       no_tests,
       {{"", Plain},
        {"No tests found. Submit to server with 'velk submit'", Green},
        {full, Plain}}},
      {"compilation failed",
       broken,
       {{"", Plain},
        {"Logs from the test process:\ncompiler_output:\nbad syntax", Plain},
        {"Compilation failed, unable to run the tests. The logs for the test process are printed "
         "above, if any.",
         Red}}},
      {"interrupted",
       interrupted,
       {{"", Plain},
        {"Logs from the test process:\n", Plain},
        {"The test run was interrupted. The logs for the test process are printed above, if any.",
         Red}}},
  };
  for (const auto& c : cases) {
    std::vector<StyledLine> expected{{"", Plain}, {"Testing: ex", Plain}};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(test_report_lines("ex", c.run), expected) << c.what;
  }
}

TEST(TestReport, ALongMessageIsPrintedCut) {
  const size_t mib = size_t{1} << 20;
  RunResult run;
  run.status = RunOutcome::TestsFailed;
  // With the tab the message is 12 MiB + 1 bytes; the first 8 MiB and the last 1 MiB are kept,
  // with a line between them giving the 12 MiB + 1 − 9 MiB = 3 MiB + 1 bytes left out.
  run.test_results = {result("a", false, std::string(12 * mib, 'm'))};
  const auto lines = test_report_lines("ex", run);
  ASSERT_GE(lines.size(), 4U);
  // Index 3 comes after the empty line, "Testing: ex" and the line naming the failed test.
  const std::string& printed = lines[3].text;
  // The tab and 12 MiB, less the first 8 MiB and the last 1 MiB.
  const std::string left_out = "\n" + left_out_line(12 * mib + 1 - 9 * mib) + "\n";
  EXPECT_EQ(printed.size(), 9 * mib + left_out.size()) << printed.substr(0, 40);
  EXPECT_EQ(printed.substr(8 * mib, left_out.size()), left_out);
  EXPECT_TRUE(printed.starts_with("\tmmm"));
}

}  // namespace
}  // namespace velk
