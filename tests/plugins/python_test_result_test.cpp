/*
 * Tests the three functions that turn the Python runner's results JSON into TestResult records.
 * parse_python_test_results reads a top-level array whose records are objects or positional
 * arrays, and reports each failure with its element path and line and column. failed_points_of
 * collects the points of failing tests. convert_python_test_result then strips those points from
 * every record, shortens names and trims messages.
 */
#include "plugins/python3/python_test_result.h"

#include <gtest/gtest.h>

#include "support/plugin_record_printers.h"

namespace velk {
namespace {

using Points = std::vector<std::string>;

// Builds a record with an empty backtrace, for tests that care only about name, verdict, points or
// message.
PythonTestResult record(std::string name, bool passed, Points points, std::string message = {}) {
  return PythonTestResult{std::move(name), passed, std::move(points), std::move(message), {}};
}

// Object fields may come in any order, and unknown keys are skipped. That includes "Passed", since
// keys are case-sensitive. "backtrace" is optional and defaults to empty. The array form takes
// four elements, or five with the backtrace. Parsing stops after the first top-level value, so the
// trailing "[1, 2]" and text are never read.
TEST(PythonTestResultTest, ReadsRecordsInFileOrderInBothForms) {
  const auto parsed = parse_python_test_results(R"([
    {"message": "m", "points": ["1.1", "1.2"], "passed": true, "name": "a.b.C.t",
     "backtrace": ["l1", "l2"]},
    {"name": "n", "passed": false, "points": [], "message": "", "time": {"x": [1, {}]},
     "Passed": true},
    ["t", false, [], "m"],
    ["u", true, ["p"], "", ["trace"]]
  ] [1, 2] trailing text is never read)");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  const std::vector<PythonTestResult> expected = {
      {"a.b.C.t", true, {"1.1", "1.2"}, "m", {"l1", "l2"}},
      {"n", false, {}, "", {}},
      {"t", false, {}, "m", {}},
      {"u", true, {"p"}, "", {"trace"}},
  };
  EXPECT_EQ(*parsed, expected);

  // An empty array parses to zero records rather than failing.
  const auto empty = parse_python_test_results("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// Each error names the element path, such as [0].points[0], with line and column. For example, a
// missing `name` is reported at column 46, the closing brace of its object. A truncated object
// gives the path "[0].?". Duplicate keys and a three- or six-element array form are refused.
TEST(PythonTestResultTest, EveryDepartureFromTheFormatFailsWithItsPlace) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"name": "t"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([3])",
       "[0]: invalid type: integer `3`, expected struct PythonTestResult at line 1 column 2"},
      {R"([{"passed": true, "points": [], "message": ""}])",
       "[0]: missing field `name` at line 1 column 46"},
      {R"([{"name": "t", "passed": true, "message": ""}])",
       "[0]: missing field `points` at line 1 column 45"},
      {R"([{"name": "t", "points": [], "message": "", "Passed": true}])",
       "[0]: missing field `passed` at line 1 column 59"},
      {R"([{"name": "t", "passed": 1, "points": [], "message": ""}])",
       "[0].passed: invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {R"([{"name": "t", "passed": true, "points": [1.1], "message": ""}])",
       "[0].points[0]: invalid type: floating point `1.1`, expected a string at line 1 column 45"},
      {R"([{"name": "t", "passed": true, "points": [], "message": null}])",
       "[0].message: invalid type: null, expected a string at line 1 column 60"},
      {R"([{"name": "t", "passed": true, "points": [], "message": "", "backtrace": null}])",
       "[0].backtrace: invalid type: null, expected a sequence at line 1 column 77"},
      {R"([{"name": "t", "name": "u", "passed": true, "points": [], "message": ""}])",
       "[0]: duplicate field `name` at line 1 column 21"},
      {R"([["t", false, []]])",
       "[0]: invalid length 3, expected struct PythonTestResult with 5 elements at line 1 column "
       "17"},
      {R"([["t", false, [], "m", [], 6]])", "[0]: trailing characters at line 1 column 28"},
      {R"([{"name": "t", "passed": true)",
       "[0].?: EOF while parsing an object at line 1 column 29"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_python_test_results(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
  }
}

// Only names of exactly four dot-separated pieces become "third: fourth", and the pieces may be
// empty: "..." becomes ": ". Names with three or five pieces stay as they are.
TEST(PythonTestResultTest, NamesOfFourPiecesBecomeClassAndMethod) {
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"a.b.Calc.test_x", "Calc: test_x"},
      {".b.c.d", "c: d"},
      {"a.b.c.", "c: "},
      {"a.b.c", "a.b.c"},
      {"a.b.c.d.e", "a.b.c.d.e"},
      {"plain", "plain"},
      {"...", ": "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_python_test_result(record(c.name, true, {}), {}).name, c.expected) << c.name;
  }
}

// The phrase "true is not false :" or "false is not true :" is removed only at the very start of
// the message, case-insensitively and with the space before the colon. Surrounding whitespace,
// including Unicode spaces, is then trimmed. A leading space, a missing space before the colon or
// a missing colon all leave the message unchanged.
TEST(PythonTestResultTest, AssertionPhrasesAreCutFromMessages) {
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {"True is not false : value was 3", "value was 3"},
      {"FALSE IS NOT TRUE :   x  ", "x"},
      {"true is not false :", ""},
      {"false is not true :\u00a0\u2003x\u3000\n", "x"},
      {"true is not false", "true is not false"},
      {"it is true is not false : x", "it is true is not false : x"},
      {"True is not false: x", "True is not false: x"},
      {"  True is not false : x", "  True is not false : x"},
      // Lower-cased, U+0130 is "i" and a combining dot: the phrase is not there.
      {"TRUE \u0130S NOT FALSE : x", "TRUE \u0130S NOT FALSE : x"},
      {"Ünïcode stays as it is", "Ünïcode stays as it is"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_python_test_result(record("t", false, {}, c.message), {}).message, c.expected)
        << c.message;
  }
}

// The failed set is the union of every failing test's points, here {"1.1", "1.2"}. Each converted
// record loses all points in that set. Duplicates among the remaining points are kept, which
// leaves "passing" with {"1.3", "1.3"}.
TEST(PythonTestResultTest, FailedPointsAreTakenFromEveryTest) {
  const std::vector<PythonTestResult> records = {
      record("failing", false, {"1.1", "1.2"}),
      record("passing", true, {"1.2", "1.3", "1.3"}),
      record("other", true, {"2.1"}),
  };
  const auto failed = failed_points_of(records);
  EXPECT_EQ(failed, (std::unordered_set<std::string>{"1.1", "1.2"}));
  const std::vector<Points> expected = {{}, {"1.3", "1.3"}, {"2.1"}};
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(convert_python_test_result(records[i], failed).points, expected[i]) << i;
  }

  // The first test passes and the second fails with the same point.
  const std::vector<PythonTestResult> shared = {record("a", true, {"p"}),
                                                record("b", false, {"p"})};
  const auto shared_failed = failed_points_of(shared);
  for (const auto& r : shared)
    EXPECT_TRUE(convert_python_test_result(r, shared_failed).points.empty());
}

// The passing flag becomes successful and the backtrace lines become exception, copied in order.
TEST(PythonTestResultTest, ConversionKeepsTheVerdictAndTheTrace) {
  const TestResult converted =
      convert_python_test_result(PythonTestResult{"a.b.Calc.test_x", true, {"1.1"}, "", {}}, {});
  EXPECT_EQ(converted, (TestResult{.name = "Calc: test_x",
                                   .successful = true,
                                   .points = {"1.1"},
                                   .message = "",
                                   .exception = {}}));
  const TestResult failed = convert_python_test_result(
      PythonTestResult{"t", false, {}, "boom", {"Traceback", "  line"}}, {});
  EXPECT_FALSE(failed.successful);
  EXPECT_EQ(failed.exception, (std::vector<std::string>{"Traceback", "  line"}));
}

}  // namespace
}  // namespace velk
