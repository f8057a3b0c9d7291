/*
 * Decodes the R runner's results JSON and converts it to a `RunResult`. The enum tables give the
 * strings each status may take in the file. The record tables give the JSON keys, which are
 * camelCase for the run record. `convert_r_run_result` sets the overall outcome, bounds each
 * test's result and puts the run backtrace in the logs.
 */
#include "plugins/r/r_run_result.h"

#include <algorithm>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/results_json.h"

namespace velk {

const EnumDesc& describe_enum(RRunStatus) {
  // The strings the run status may take in the JSON.
  static const EnumDesc desc{"RRunStatus", {"success", "run_failed", "sourcing_failed"}};
  return desc;
}

const EnumDesc& describe_enum(RTestStatus) {
  static const EnumDesc desc{"RTestStatus", {"pass", "fail"}};
  return desc;
}

const RecordDesc& RTestResult::describe() {
  static const RecordDesc desc("RTestResult", {
                                                  field<&RTestResult::status>("status"),
                                                  field<&RTestResult::name>("name"),
                                                  field<&RTestResult::message>("message"),
                                                  field<&RTestResult::backtrace>("backtrace"),
                                                  field<&RTestResult::points>("points"),
                                              });
  return desc;
}

const RecordDesc& RRunResult::describe() {
  static const RecordDesc desc("RRunResult", {
                                                 field<&RRunResult::run_status>("runStatus"),
                                                 field<&RRunResult::backtrace>("backtrace"),
                                                 field<&RRunResult::test_results>("testResults"),
                                             });
  return desc;
}

std::expected<RRunResult, DecodeError> read_r_run_result(ByteReader& file, uint64_t limit) {
  return decode_results_json<RRunResult>(file, limit);
}

RunResult convert_r_run_result(RRunResult result) {
  RunResult out;
  // Any status other than success, such as a sourcing failure, counts as failed compilation,
  // whatever the tests say.
  if (result.run_status != RRunStatus::Success) {
    out.status = RunOutcome::CompilationFailed;
  } else {
    // Example: two passes and one fail give `TestsFailed`. An empty test list gives `Passed`.
    const bool some_failed = std::ranges::any_of(
        result.test_results, [](const RTestResult& t) { return t.status == RTestStatus::Fail; });
    out.status = some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed;
  }
  out.test_results.reserve(result.test_results.size());
  for (auto& test : result.test_results) {
    // Each test is bounded on its own, and only "pass" counts as successful.
    out.test_results.push_back(bounded_test_result(TestResult{
        .name = std::move(test.name),
        .successful = test.status == RTestStatus::Pass,
        .points = std::move(test.points),
        .message = std::move(test.message),
        .exception = std::move(test.backtrace),
    }));
  }
  // Lines are joined with a newline after each, so ["a", "b"] gives "a\nb\n". An empty backtrace
  // adds no log entry.
  if (!result.backtrace.empty()) {
    std::string compiler_output;
    for (const auto& line : result.backtrace) {
      compiler_output += line;
      compiler_output += '\n';
    }
    out.logs.emplace("compiler_output", std::move(compiler_output));
  }
  return out;
}

}  // namespace velk
