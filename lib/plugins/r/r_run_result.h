#pragma once

#include <expected>
#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "decode/record.h"
#include "framework/plugin/results_file.h"
#include "framework/plugin/run_result.h"
#include "util/byte_reader.h"

namespace velk {

/// How the R runner's whole run went: "success", "run_failed", "sourcing_failed".
enum class RRunStatus { Success, RunFailed, SourcingFailed };
const EnumDesc& describe_enum(RRunStatus);

/// One test's verdict: "pass" or "fail".
enum class RTestStatus { Pass, Fail };
const EnumDesc& describe_enum(RTestStatus);

/// One test of ".results.json".
struct RTestResult {
  RTestStatus status = RTestStatus::Fail;
  std::string name;
  std::string message;
  std::vector<std::string> backtrace;
  std::vector<std::string> points;

  bool operator==(const RTestResult&) const = default;
  static const RecordDesc& describe();
};

/// The whole of ".results.json", the R runner's result file.
struct RRunResult {
  RRunStatus run_status = RRunStatus::Success;  // key "runStatus"
  std::vector<std::string> backtrace;
  std::vector<RTestResult> test_results;  // key "testResults"

  bool operator==(const RRunResult&) const = default;
  static const RecordDesc& describe();
};

/// Reads the results from the file (consumed to its end); the first JSON
/// value only. A read failure, a file larger than `limit` included, is a
/// decoding error too.
std::expected<RRunResult, DecodeError> read_r_run_result(ByteReader& file,
                                                         uint64_t limit = kResultsFileLimit);

/// `CompilationFailed` when the run failed or could not source the code,
/// else `TestsFailed` when a test failed, else `Passed`; every test
/// converted, its message and backtrace bounded; a non-empty run backtrace
/// as "compiler_output", one line each.
[[nodiscard]] RunResult convert_r_run_result(RRunResult result);

}  // namespace velk
