/*
 * Tests how the R runner's JSON results decode into RRunResult and how an RRunResult converts into
 * the framework's RunResult. The accepted forms the tests expect are fields in any order, unknown
 * fields ignored, text left over after the first value, the positional array form, and statuses
 * written as one-key objects. Failed decodes must name the path to the bad value and a line and
 * column. BrokenReader drives the I/O failure path through the same entry point. The conversion
 * table traces how run status, test statuses and the run's backtrace become an outcome, converted
 * tests and logs.
 */
#include "plugins/r/r_run_result.h"

#include <gtest/gtest.h>

#include "support/plugin_record_printers.h"

namespace velk {
namespace {

// Decodes through a MemoryReader, so each case goes through the same ByteReader entry point that a
// results file on disk would use.
std::expected<RRunResult, DecodeError> read_text(std::string_view text) {
  MemoryReader reader(text);
  return read_r_run_result(reader);
}

// A reader whose every read fails.
class BrokenReader final : public ByteReader {
 public:
  // Every call fails with EIO, so the decoder must report the OS error itself rather than a parse
  // error; the test expects "Input/output error (os error 5)".
  std::expected<size_t, IoError> read(std::span<char>) override {
    return std::unexpected(IoError::from_errno(EIO));
  }
};

TEST(RRunResultTest, ReadsTheRunnersRecordInItsForms) {
  // Fields are positional: status, name, message, backtrace, points. This is the same order as the
  // array form ["pass", "t1", "", [], ["r1.1", "r1.2"]] in the third case below.
  const RTestResult pass{RTestStatus::Pass, "t1", "", {}, {"r1.1", "r1.2"}};
  const RTestResult fail{RTestStatus::Fail, "t2", "boom", {"at f", "at g"}, {}};
  // Case one has reordered fields and the unknown keys "extra" and "time". Case two has trailing
  // text after the object, and case four has statuses as one-key objects; each must still decode.
  const struct {
    std::string text;
    RRunResult expected;
  } cases[] = {
      {R"({"testResults": [
            {"points": ["r1.1", "r1.2"], "backtrace": [], "message": "", "name": "t1", "status": "pass",
             "extra": {"deep": [1, 2, {"x": null}]}},
            {"status": "fail", "name": "t2", "message": "boom", "backtrace": ["at f", "at g"],
             "points": []}],
          "backtrace": [], "runStatus": "success", "time": 1.5})",
       {RRunStatus::Success, {}, {pass, fail}}},
      {R"({"runStatus": "sourcing_failed", "backtrace": ["a", "b"], "testResults": []} {"more": 1)",
       {RRunStatus::SourcingFailed, {"a", "b"}, {}}},
      {R"(["run_failed", [], [["pass", "t1", "", [], ["r1.1", "r1.2"]]]])",
       {RRunStatus::RunFailed, {}, {pass}}},
      {R"({"runStatus": {"success": null}, "backtrace": [],
           "testResults": [{"status": {"fail": null}, "name": "t2", "message": "boom",
                            "backtrace": ["at f", "at g"], "points": []}]})",
       {RRunStatus::Success, {}, {fail}}},
  };
  for (const auto& c : cases) {
    const auto read = read_text(c.text);
    // ASSERT stops at the first case that fails and prints the decoder's own message, so the
    // remaining cases are not checked on a broken value.
    ASSERT_TRUE(read.has_value()) << c.text << "\n" << read.error().message();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(RRunResultTest, DecodingErrorsNameTheirPlace) {
  const std::string test =
      R"({"status": "pass", "name": "t", "message": "", "backtrace": [], "points": []})";
  // Positions point at where the decoder stopped. In the first case the object is 41 characters,
  // so the missing field is reported at its closing brace (column 41). `done` ends at column 20,
  // and the second `"runStatus"` key ends at column 36. For "[]x" the length is checked at the `]`
  // (column 2) before the stray x is reached.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"runStatus": "success", "backtrace": []})",
       "missing field `testResults` at line 1 column 41"},
      {R"({"testResults": [], "backtrace": []})", "missing field `runStatus` at line 1 column 36"},
      {R"({"runStatus": "done", "backtrace": [], "testResults": []})",
       "runStatus: unknown variant `done`, expected one of `success`, `run_failed`, "
       "`sourcing_failed` "
       "at line 1 column 20"},
      {R"({"runStatus": "success", "runStatus": "success", "backtrace": [], "testResults": []})",
       "duplicate field `runStatus` at line 1 column 36"},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [{"status": "Pass", "name": "t",
           "message": "", "backtrace": [], "points": []}]})",
       "testResults[0].status: unknown variant `Pass`, expected `pass` or `fail` at line 1 column "
       "75"},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [{"status": "pass", "name": "t",
           "message": "", "backtrace": []}]})",
       "testResults[0]: missing field `points` at line 2 column 42"},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [{"status": "pass",
           "message": "", "backtrace": [], "points": [3]}]})",
       "testResults[0].points[0]: invalid type: integer `3`, expected a string at line 2 column "
       "55"},
      {R"(["success", []])",
       "invalid length 2, expected struct RRunResult with 3 elements at line 1 column 15"},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [["pass", "t"]]})",
       "testResults[0]: invalid length 2, expected struct RTestResult with 5 elements at line 1 "
       "column 71"},
      {"[]x", "invalid length 0, expected struct RRunResult with 3 elements at line 1 column 2"},
      {R"("success")",
       "invalid type: string \"success\", expected struct RRunResult at line 1 column 9"},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [true]})",
       "testResults[0]: invalid type: boolean `true`, expected struct RTestResult at line 1 column "
       "62"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // Every case must fail, and the message is compared whole, path prefix and position included.
  for (const auto& c : cases) {
    const auto read = read_text(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
  }

  // The I/O error passes through unchanged, with no path or position attached.
  BrokenReader broken;
  const auto failed = read_r_run_result(broken);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "Input/output error (os error 5)");
}

// Success with no failed test gives Passed, even with no tests. Any failed test gives TestsFailed.
// SourcingFailed and RunFailed give CompilationFailed while keeping the tests. A non-empty
// backtrace becomes one logs entry, with each line followed by "\n" ({"a","b"} gives "a\nb\n"; a
// single "" gives "\n"), even on Success. An empty backtrace adds no logs.
TEST(RRunResultTest, ConversionOfStatusTestsAndBacktrace) {
  const RTestResult pass{RTestStatus::Pass, "t1", "", {}, {"p"}};
  const RTestResult fail{RTestStatus::Fail, "t2", "boom", {"at f"}, {"q"}};
  // successful comes from the status and exception from the test's backtrace; name, points and
  // message carry over as they are.
  const TestResult pass_converted{
      .name = "t1", .successful = true, .points = {"p"}, .message = "", .exception = {}};
  const TestResult fail_converted{
      .name = "t2", .successful = false, .points = {"q"}, .message = "boom", .exception = {"at f"}};
  using Logs = std::unordered_map<std::string, std::string>;
  const struct {
    RRunResult input;
    RunResult expected;
  } cases[] = {
      {{RRunStatus::Success, {}, {pass}}, {RunOutcome::Passed, {pass_converted}, {}}},
      {{RRunStatus::Success, {}, {}}, {RunOutcome::Passed, {}, {}}},
      {{RRunStatus::Success, {}, {pass, fail}},
       {RunOutcome::TestsFailed, {pass_converted, fail_converted}, {}}},
      {{RRunStatus::SourcingFailed, {"a", "b"}, {pass, fail}},
       {RunOutcome::CompilationFailed,
        {pass_converted, fail_converted},
        Logs{{"compiler_output", "a\nb\n"}}}},
      {{RRunStatus::RunFailed, {""}, {}},
       {RunOutcome::CompilationFailed, {}, Logs{{"compiler_output", "\n"}}}},
      {{RRunStatus::Success, {"warned"}, {pass}},
       {RunOutcome::Passed, {pass_converted}, Logs{{"compiler_output", "warned\n"}}}},
  };
  // convert_r_run_result is called on each input alone, with no runner or file involved.
  for (const auto& c : cases) EXPECT_EQ(convert_r_run_result(c.input), c.expected);
}

}  // namespace
}  // namespace velk
