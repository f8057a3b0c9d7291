/*
 * Tests decoding of the Java test runner's results JSON into TestCase records, and their
 * conversion into TestResult and RunResult. read_test_cases returns the records. read_run_result
 * converts each record as it is decoded. Every valid text must give the same run as converting the
 * records afterwards, and every invalid text must give the same message through both readers.
 * Records may come as objects with keys in any order or as positional arrays. Errors name their
 * place with a field path and a line and column.
 */
#include <gtest/gtest.h>

#include "plugins/java/test_case.h"
#include "support/plugin_record_printers.h"

namespace velk::java {
namespace {

// Wraps the text in a MemoryReader so the tests can pass plain strings.
std::expected<std::vector<TestCase>, DecodeError> read_text(std::string_view text) {
  MemoryReader reader(text);
  return read_test_cases(reader);
}

// The run as the plugin reads it, converting each record as it is decoded.
std::expected<RunResult, DecodeError> read_run(std::string_view text) {
  MemoryReader reader(text);
  return read_run_result(reader);
}

// The run as the records' list gives it.
RunResult run_of(std::vector<TestCase> records) {
  // The outcome is computed from the whole list before the loop moves the records out, so the
  // order of these two steps matters.
  RunResult run{.status = run_outcome_of(records), .test_results = {}, .logs = {}};
  for (auto& record : records) run.test_results.push_back(test_case_to_result(std::move(record)));
  return run;
}

// A reader whose every read fails.
class BrokenReader final : public ByteReader {
 public:
  // Lets the tests check that a read failure comes through with the IO error's own message, with
  // no path and no position.
  std::expected<size_t, IoError> read(std::span<char>) override {
    return std::unexpected(IoError::from_errno(EIO));
  }
};

// The expected record shared by the object and array forms. Its second frame has no file name and
// line -2, which the conversion prints as "-2: sun.Native.invoke0".
const TestCase kFailed{
    .class_name = "pkg.FooTest",
    .method_name = "testBar",
    .point_names = {"1.1", "1.2"},
    .status = TestCaseStatus::Failed,
    .message = "expected:<1> but was:<2>",
    .exception = CaughtException{.message = "boom",
                                 .stack_trace = {{"pkg.FooTest", "FooTest.java", 12, "testBar"},
                                                 {"sun.Native", std::nullopt, -2, "invoke0"}}}};

TEST(JavaTestCaseTest, ReadsTheRunnersRecordsInTheirForms) {
  const TestCase passed{"A", "b", {}, TestCaseStatus::Passed, std::nullopt, std::nullopt};
  const struct {
    std::string text;
    std::vector<TestCase> expected;
  } cases[] = {
      {"[]", {}},
      {" \n\t[]", {}},
      // Keys in any order, unknown keys skipped with their values, nulls for none.
      {R"([{"status": "FAILED", "durationSeconds": 0.25, "methodName": "testBar",
            "className": "pkg.FooTest", "pointNames": ["1.1", "1.2"],
            "message": "expected:<1> but was:<2>",
            "exception": {"stackTrace": [
                {"methodName": "testBar", "lineNumber": 12, "fileName": "FooTest.java",
                 "declaringClass": "pkg.FooTest", "extra": {"x": [null]}},
                {"declaringClass": "sun.Native", "fileName": null, "lineNumber": -2,
                 "methodName": "invoke0"}], "message": "boom"}},
           {"className": "A", "methodName": "b", "pointNames": [], "status": "PASSED",
            "message": null, "exception": null}])",
       {kFailed, passed}},
      // The array forms, optional fields given as null.
      {R"([["pkg.FooTest", "testBar", ["1.1", "1.2"], "FAILED", "expected:<1> but was:<2>",
            ["boom", [["pkg.FooTest", "FooTest.java", 12, "testBar"],
                      ["sun.Native", null, -2, "invoke0"]]]],
           ["A", "b", [], "PASSED", null, null]])",
       {kFailed, passed}},
      // A status as an object with its name as the only key.
      {R"([{"className": "A", "methodName": "b", "pointNames": [], "status": {"PASSED": null}}])",
       {passed}},
      // Whatever follows the array is not read.
      {R"([["A", "b", [], "PASSED", null, null]] [1, 2] garbage {)", {passed}},
  };
  // Each valid text is checked through both readers. The run is compared with run_of applied to
  // the expected records.
  for (const auto& c : cases) {
    const auto read = read_text(c.text);
    ASSERT_TRUE(read.has_value()) << c.text << "\n" << read.error().message();
    EXPECT_EQ(*read, c.expected) << c.text;
    const auto run = read_run(c.text);
    ASSERT_TRUE(run.has_value()) << c.text << "\n" << run.error().message();
    EXPECT_EQ(*run, run_of(c.expected)) << c.text;
  }
}

// Messages begin with the field path of the failing value, such as "[0].pointNames[0]", then give
// the reason and end with the position. For example, start is 39 characters, so the missing-field
// error lands on the closing brace at column 39 + 19 = 58. The duplicate className is reported
// where its key ends, at column 39 + 11 = 50.
TEST(JavaTestCaseTest, DecodingErrorsNameTheirPlace) {
  const std::string start = R"([{"className": "A", "methodName": "b", )";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {start + R"("className": "C", "pointNames": [], "status": "PASSED"}])",
       "[0]: duplicate field `className` at line 1 column 50"},
      {start + R"("status": "PASSED"}])", "[0]: missing field `pointNames` at line 1 column 58"},
      {R"([{"status": "PASSED"}])", "[0]: missing field `className` at line 1 column 21"},
      {start + R"("pointNames": null, "status": "PASSED"}])",
       "[0].pointNames: invalid type: null, expected a sequence at line 1 column 57"},
      {start + R"("pointNames": [], "status": "passed"}])",
       "[0].status: unknown variant `passed`, expected one of `PASSED`, `FAILED`, `RUNNING`, "
       "`NOTSTARTED` at line 1 column 75"},
      {start + R"("pointNames": [], "status": 1}])",
       "[0].status: expected value at line 1 column 68"},
      {R"([["A", "b", [], "PASSED", null]])",
       "[0]: invalid length 5, expected struct TestCase with 6 elements at line 1 column 31"},
      {R"([["A", "b", [], "PASSED", null, null, 7]])",
       "[0]: trailing characters at line 1 column 39"},
      {start + R"("pointNames": [], "status": "FAILED", "exception": {"message": "m"}}])",
       "[0].exception: missing field `stackTrace` at line 1 column 106"},
      {start +
           R"("pointNames": [], "status": "FAILED", "exception": ["m", [["C", "F", 12.0, "m"]]]}])",
       "[0].exception[1][0][2]: invalid type: floating point `12.0`, expected i32 at line 1 column "
       "112"},
      {start +
           R"("pointNames": [], "status": "FAILED", "exception": ["m", [["C", "F", 3000000000, "m"]]]}])",
       "[0].exception[1][0][2]: invalid value: integer `3000000000`, expected i32 at line 1 "
       "column 118"},
      {start + "\"pointNames\": [\"\xFF\"], \"status\": \"PASSED\"}]",
       "[0].pointNames[0]: invalid unicode code point at line 1 column 57"},
      {start + "\"pointNames\": [\"a\tb\"], \"status\": \"PASSED\"}]",
       "[0].pointNames[0]: control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 57"},
  };
  for (const auto& c : cases) {
    const auto read = read_text(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
    const auto run = read_run(c.text);
    ASSERT_FALSE(run.has_value()) << c.text;
    EXPECT_EQ(run.error().message(), c.message) << c.text;
  }

  // An IO failure has no position, so both readers report the error's bare message.
  BrokenReader broken;
  const auto read = read_test_cases(broken);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), "Input/output error (os error 5)");
  const auto run = read_run_result(broken);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().message(), "Input/output error (os error 5)");
}

// The conversion rules shown by the table are these. The name is the class and method joined by a
// space, and only a Passed record is successful. A missing message becomes "". The exception list
// holds the exception's message, when present even if empty, then one line per frame: "file:line:
// class.method", or "line: class.method" when there is no file.
TEST(JavaTestCaseTest, ConvertsEachRecordToATestResult) {
  const auto with_exception = [](std::optional<std::string> message,
                                 std::vector<StackTrace> frames) {
    return TestCase{"A",          "b",
                    {},           TestCaseStatus::Failed,
                    std::nullopt, CaughtException{std::move(message), std::move(frames)}};
  };
  const struct {
    TestCase test_case;
    TestResult expected;
  } cases[] = {
      {kFailed,
       {.name = "pkg.FooTest testBar",
        .successful = false,
        .points = {"1.1", "1.2"},
        .message = "expected:<1> but was:<2>",
        .exception = {"boom", "FooTest.java:12: pkg.FooTest.testBar", "-2: sun.Native.invoke0"}}},
      {{"Foo", "bar", {"p"}, TestCaseStatus::Passed, "", std::nullopt},
       {.name = "Foo bar", .successful = true, .points = {"p"}, .message = "", .exception = {}}},
      {{"Foo", "bar", {}, TestCaseStatus::Running, std::nullopt, std::nullopt},
       {.name = "Foo bar", .successful = false, .points = {}, .message = "", .exception = {}}},
      {{"Foo", "bar", {}, TestCaseStatus::NotStarted, std::nullopt, std::nullopt},
       {.name = "Foo bar", .successful = false, .points = {}, .message = "", .exception = {}}},
      {with_exception(std::nullopt, {}),
       {.name = "A b", .successful = false, .points = {}, .message = "", .exception = {}}},
      {with_exception("boom", {}),
       {.name = "A b", .successful = false, .points = {}, .message = "", .exception = {"boom"}}},
      {with_exception("", {}),
       {.name = "A b", .successful = false, .points = {}, .message = "", .exception = {""}}},
      {with_exception(std::nullopt, {{"a.B", "X.java", -1, "m"}, {"a.B", std::nullopt, 12, "m"}}),
       {.name = "A b",
        .successful = false,
        .points = {},
        .message = "",
        .exception = {"X.java:-1: a.B.m", "12: a.B.m"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test_case_to_result(c.test_case), c.expected) << c.expected.name;
  }
}

// Running and NotStarted records do not fail the run, and neither does an empty list. One Failed
// record anywhere makes it TestsFailed.
TEST(JavaTestCaseTest, OnlyAFailedRecordFailsTheRun) {
  const auto with_status = [](TestCaseStatus status) {
    return TestCase{"A", "b", {}, status, std::nullopt, std::nullopt};
  };
  using S = TestCaseStatus;
  const struct {
    std::vector<TestCase> test_cases;
    RunOutcome expected;
  } cases[] = {
      {{}, RunOutcome::Passed},
      {{with_status(S::Passed), with_status(S::Running)}, RunOutcome::Passed},
      {{with_status(S::NotStarted)}, RunOutcome::Passed},
      {{with_status(S::Passed), with_status(S::Failed), with_status(S::Running)},
       RunOutcome::TestsFailed},
  };
  for (const auto& c : cases) EXPECT_EQ(run_outcome_of(c.test_cases), c.expected);
}

}  // namespace
}  // namespace velk::java
