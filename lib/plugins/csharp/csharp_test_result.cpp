/*
 * Reads the C# runner's results JSON into `CSTestResult` records and turns them into the
 * framework's `RunResult`. `describe` gives the JSON key of each field for `decode_results_json`.
 * `convert_cs_test_results` then sets the overall status and strips every point shared with a
 * failed test before bounding each result.
 */
#include "plugins/csharp/csharp_test_result.h"

#include <algorithm>
#include <unordered_set>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/results_json.h"

namespace velk {

const RecordDesc& CSTestResult::describe() {
  // A function-local static, so it is built on the first call and shared by every later read.
  static const RecordDesc desc("CSTestResult",
                               {
                                   field<&CSTestResult::name>("Name"),
                                   field<&CSTestResult::passed>("Passed"),
                                   field<&CSTestResult::message>("Message"),
                                   field<&CSTestResult::points>("Points"),
                                   field<&CSTestResult::error_stack_trace>("ErrorStackTrace"),
                               });
  return desc;
}

std::expected<std::vector<CSTestResult>, DecodeError> read_cs_test_results(ByteReader& file,
                                                                           uint64_t limit) {
  return decode_results_json<std::vector<CSTestResult>>(file, limit);
}

RunResult convert_cs_test_results(std::vector<CSTestResult> results) {
  // A point is earned only when every test that carries it passed, so a
  // failed test takes its points away from the passed ones too.
  std::unordered_set<std::string> failed_points;
  // Example: A passed with points ["p1","p2"] and B failed with ["p2"] give {"p2"}. A then keeps
  // only "p1" and B keeps nothing.
  for (const auto& result : results) {
    if (!result.passed) failed_points.insert(result.points.begin(), result.points.end());
  }
  RunResult out;
  const bool some_failed =
      std::ranges::any_of(results, [](const CSTestResult& r) { return !r.passed; });
  // An empty list has no failed record, so it yields `Passed`.
  out.status = some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed;
  out.test_results.reserve(results.size());
  // Taken by non-const reference so names, points, messages and stack lines can be moved out
  // instead of copied.
  for (auto& result : results) {
    std::erase_if(result.points,
                  [&](const std::string& point) { return failed_points.contains(point); });
    out.test_results.push_back(bounded_test_result(TestResult{
        .name = std::move(result.name),
        .successful = result.passed,
        .points = std::move(result.points),
        .message = std::move(result.message),
        .exception = std::move(result.error_stack_trace),
    }));
  }
  return out;
}

}  // namespace velk
