#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "decode/record.h"
#include "framework/plugin/results_file.h"
#include "framework/plugin/run_result.h"
#include "util/byte_reader.h"

// The Java test runner's records live in their own namespace: the course
// service's client has a record called TestCase too, and the two must not
// meet in one program under one name.
namespace velk::java {

/// A test's state as the runner reports it: "PASSED", "FAILED", "RUNNING",
/// "NOTSTARTED". Only PASSED is a success; only FAILED fails the run.
enum class TestCaseStatus { Passed, Failed, Running, NotStarted };
const EnumDesc& describe_enum(TestCaseStatus);

/// One stack frame of a caught exception.
struct StackTrace {
  std::string declaring_class;           // key "declaringClass"
  std::optional<std::string> file_name;  // key "fileName"
  int32_t line_number = 0;               // key "lineNumber"
  std::string method_name;               // key "methodName"

  bool operator==(const StackTrace&) const = default;
  static const RecordDesc& describe();
};

/// What a test threw.
struct CaughtException {
  std::optional<std::string> message;
  std::vector<StackTrace> stack_trace;  // key "stackTrace"

  bool operator==(const CaughtException&) const = default;
  static const RecordDesc& describe();
};

/// The runner's record of one test.
struct TestCase {
  std::string class_name;                // key "className"
  std::string method_name;               // key "methodName"
  std::vector<std::string> point_names;  // key "pointNames"
  TestCaseStatus status = TestCaseStatus::NotStarted;
  std::optional<std::string> message;
  std::optional<CaughtException> exception;

  bool operator==(const TestCase&) const = default;
  static const RecordDesc& describe();
};

/// Decodes the JSON array of records at the front of the stream; whatever
/// follows the array is ignored. A read failure, a file larger than `limit`
/// included, is a decoding error too.
std::expected<std::vector<TestCase>, DecodeError> read_test_cases(
    ByteReader& file, uint64_t limit = kResultsFileLimit);

/// The records of `read_test_cases` as a run's outcome and results, each
/// record converted as soon as it is decoded (`test_case_to_result`), so
/// that a file of millions of tests never exists as a list of records
/// beside its results. `logs` is left empty.
std::expected<RunResult, DecodeError> read_run_result(ByteReader& file,
                                                      uint64_t limit = kResultsFileLimit);

/// The test named "<class> <method>", successful only when PASSED, with the
/// exception's message (when given) and one line per stack frame, the
/// message and the lines bounded.
[[nodiscard]] TestResult test_case_to_result(TestCase test_case);

/// `TestsFailed` when some record is FAILED, else `Passed` (an empty list too).
[[nodiscard]] RunOutcome run_outcome_of(const std::vector<TestCase>& test_cases);

}  // namespace velk::java
