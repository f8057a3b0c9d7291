/*
 * Describes the Java test runner's result records for the JSON decoder, and turns decoded records
 * into the framework's test results and a run outcome. Each `describe` builds its descriptor once,
 * as a function-local static, mapping every struct field to its JSON key. `read_run_result`
 * streams the records through a sink that converts each one with `test_case_to_result` and notes
 * whether any was FAILED. `read_test_cases` instead decodes the whole list, and `run_outcome_of`
 * applies the same FAILED rule to a list already in memory.
 */
#include "plugins/java/test_case.h"

#include <fmt/format.h>

#include <algorithm>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/results_json.h"

namespace velk::java {

const EnumDesc& describe_enum(TestCaseStatus) {
  // The four texts follow the enumerators' declaration order, Passed through NotStarted.
  static const EnumDesc desc{"TestCaseStatus", {"PASSED", "FAILED", "RUNNING", "NOTSTARTED"}};
  return desc;
}

const RecordDesc& StackTrace::describe() {
  static const RecordDesc desc("StackTrace",
                               {
                                   field<&StackTrace::declaring_class>("declaringClass"),
                                   field<&StackTrace::file_name>("fileName"),
                                   field<&StackTrace::line_number>("lineNumber"),
                                   field<&StackTrace::method_name>("methodName"),
                               });
  return desc;
}

const RecordDesc& CaughtException::describe() {
  static const RecordDesc desc("CaughtException",
                               {
                                   field<&CaughtException::message>("message"),
                                   field<&CaughtException::stack_trace>("stackTrace"),
                               });
  return desc;
}

const RecordDesc& TestCase::describe() {
  static const RecordDesc desc("TestCase", {
                                               field<&TestCase::class_name>("className"),
                                               field<&TestCase::method_name>("methodName"),
                                               field<&TestCase::point_names>("pointNames"),
                                               field<&TestCase::status>("status"),
                                               field<&TestCase::message>("message"),
                                               field<&TestCase::exception>("exception"),
                                           });
  return desc;
}

std::expected<std::vector<TestCase>, DecodeError> read_test_cases(ByteReader& file,
                                                                  uint64_t limit) {
  return decode_results_json<std::vector<TestCase>>(file, limit);
}

std::expected<RunResult, DecodeError> read_run_result(ByteReader& file, uint64_t limit) {
  RunResult result;
  bool some_failed = false;
  // The status is read before the record is moved into `test_case_to_result`, because after the
  // move it can no longer be relied on.
  auto sink = [&](TestCase&& test_case) {
    some_failed = some_failed || test_case.status == TestCaseStatus::Failed;
    result.test_results.push_back(test_case_to_result(std::move(test_case)));
  };
  using Sink = decltype(sink);
  // The reader takes no captures, so the sink travels through the untyped target pointer and is
  // cast back here; the pointer passed with this reader must point at a `Sink`.
  auto read = [](Source& source, void* target) {
    return read_each<TestCase>(source, *static_cast<Sink*>(target));
  };
  // On a decoding error the results converted so far are dropped with `result`, so no partial run
  // is returned.
  if (auto decoded = decode_results_json_with(file, limit, read, &sink); !decoded)
    return std::unexpected(std::move(decoded.error()));
  // An empty array gives Passed, and RUNNING or NOTSTARTED records do not fail the run.
  result.status = some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed;
  return result;
}

namespace {

// With a file name a frame reads "Foo.java:12: pkg.Foo.bar"; without one the line number leads, as
// "12: pkg.Foo.bar".
std::string frame_line(const StackTrace& frame) {
  if (frame.file_name) {
    return fmt::format("{}:{}: {}.{}", *frame.file_name, frame.line_number, frame.declaring_class,
                       frame.method_name);
  }
  return fmt::format("{}: {}.{}", frame.line_number, frame.declaring_class, frame.method_name);
}

}  // namespace

TestResult test_case_to_result(TestCase test_case) {
  std::vector<std::string> exception;
  if (test_case.exception) {
    // One slot for the optional message plus one per frame, so the pushes below never reallocate.
    exception.reserve(test_case.exception->stack_trace.size() + 1);
    if (test_case.exception->message) exception.push_back(std::move(*test_case.exception->message));
    for (const auto& frame : test_case.exception->stack_trace)
      exception.push_back(frame_line(frame));
  }
  // A RUNNING or NOTSTARTED test counts as unsuccessful here even though it does not fail the run;
  // class "FooTest" and method "bar" give the name "FooTest bar".
  return bounded_test_result(TestResult{
      .name = fmt::format("{} {}", test_case.class_name, test_case.method_name),
      .successful = test_case.status == TestCaseStatus::Passed,
      .points = std::move(test_case.point_names),
      .message = test_case.message ? std::move(*test_case.message) : std::string(),
      .exception = std::move(exception),
  });
}

// The same rule `read_run_result` applies while streaming, here over a list already decoded.
RunOutcome run_outcome_of(const std::vector<TestCase>& test_cases) {
  const bool some_failed = std::ranges::any_of(
      test_cases, [](const TestCase& t) { return t.status == TestCaseStatus::Failed; });
  return some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed;
}

}  // namespace velk::java
