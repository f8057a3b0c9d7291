/*
 * Checks how submission_result_lines turns a finished server submission into styled lines, and how
 * pretty_debug spreads a compact debug text over indented lines. Each SubmissionFinished is built
 * field by field and compared with its whole expected line list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/submit.h"

namespace velk {
namespace {

// Builds a TestCase; a case given no message keeps an empty optional.
TestCase test_case(std::string name, bool ok, std::optional<std::string> message = std::nullopt) {
  TestCase made;
  made.name = std::move(name);
  made.successful = ok;
  made.message = std::move(message);
  return made;
}

TEST(SubmissionResult, LinesForEachKindOfAssessment) {
  using enum OutputStyle;
  SubmissionFinished passed_no_solution;
  passed_no_solution.all_tests_passed = true;
  SubmissionFinished passed_with_solution = passed_no_solution;
  passed_with_solution.points = {"1.1", "1.2"};
  passed_with_solution.solution_url = "http://127.0.0.1/solution";
  // This failing case is absent from the expected lines: once all tests passed, test cases are not
  // listed.
  passed_with_solution.test_cases = std::vector<TestCase>{test_case("t", false, "not shown")};

  // Only the failed cases b and d are listed, each followed by an empty line; a multi-line message
  // gets eight spaces before each of its lines, and a failure without a message prints nothing
  // between.
  SubmissionFinished two_of_five_failed;
  two_of_five_failed.all_tests_passed = false;
  two_of_five_failed.test_cases = std::vector<TestCase>{
      test_case("a", true), test_case("b", false, "first\nsecond"),
      test_case("c", true), test_case("d", false),
      test_case("e", true),
  };
  SubmissionFinished no_cases_with_error;
  no_cases_with_error.all_tests_passed = false;
  no_cases_with_error.points = {"p"};
  no_cases_with_error.error = "compile error";
  // Left out by the server: not passed.
  SubmissionFinished passed_unknown;
  passed_unknown.test_cases = std::vector<TestCase>{test_case("a", true)};

  // The bar has 64 cells; 3 of 5 passed is 60%, and 64 × 0.6 = 38.4 gives 38 filled cells and 26
  // empty ones.
  const std::string sixty = "  60%[" + [] {
    std::string bar;
    for (int i = 0; i < 38; ++i) bar += "█";
    for (int i = 0; i < 26; ++i) bar += "░";
    return bar;
  }() + "]";
  // One test out of one passed gives 100% and all 64 cells filled.
  std::string full = " 100%[";
  for (int i = 0; i < 64; ++i) full += "█";
  full += "]";

  struct Case {
    const char* what;
    SubmissionFinished finished;
    std::vector<StyledLine> expected;
  };
  const std::vector<Case> cases{
      {"passed without solution",
       passed_no_solution,
       {{"All tests passed on server!", Green}, {"No new points awarded.", Plain}}},
      {"passed with solution",
       passed_with_solution,
       {{"All tests passed on server!", Green},
        {"Points permanently awarded: [1.1, 1.2]", Plain},
        {"Model solution: http://127.0.0.1/solution", Plain}}},
      {"two of five failed",
       two_of_five_failed,
       {{"No new points awarded.", Plain},
        {"Failed: b", Red},
        {"        first\n        second", Plain},
        {"", Plain},
        {"Failed: d", Red},
        {"", Plain},
        {"\nTest results: 3/5 tests passed", Plain},
        {sixty, Plain}}},
      {"no test cases, an error",
       no_cases_with_error,
       {{"Points permanently awarded: [p]", Plain}, {"Error: compile error", Red}}},
      {"passed flag absent",
       passed_unknown,
       {{"No new points awarded.", Plain},
        {"\nTest results: 1/1 tests passed", Plain},
        {full, Plain}}},
  };
  for (const auto& c : cases) EXPECT_EQ(submission_result_lines(c.finished), c.expected) << c.what;
}

TEST(PrettyDebug, OneFieldPerLineNestedDeeper) {
  struct Case {
    std::string_view compact;
    std::string expected;
  };
  // In the second case the commas, braces and escaped quotes inside quoted strings must not split
  // or nest; only those outside quotes do, with four spaces per level and a comma after each
  // field.
  const Case cases[] = {
      {"NotAuthenticated", "NotAuthenticated"},
      {R"(HttpError { url: Url { text: "http://h/a, b" }, status: 500, error: "x \"}\" y" })",
       "HttpError {\n    url: Url {\n        text: \"http://h/a, b\",\n    },\n    status: 500,\n"
       "    error: \"x \\\"}\\\" y\",\n}"},
      {"ConnectionError(Get, Url(\"u\"), Timeout())",
       "ConnectionError(\n    Get,\n    Url(\n        \"u\",\n    ),\n    Timeout(),\n)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_debug(c.compact), c.expected) << c.compact;
}

}  // namespace
}  // namespace velk
