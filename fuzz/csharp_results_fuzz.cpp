// Runs the C# results reader and the conversion on arbitrary bytes (what the
// C# runner wrote to ".velk_test_results.json").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "plugins/csharp/csharp_test_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  MemoryReader file(std::string_view(reinterpret_cast<const char*>(data), size));
  auto read = read_cs_test_results(file);
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return 0;
  }
  // Built before the records are moved into the conversion: every point named by a failing record,
  // none of which any converted test may still carry.
  std::unordered_set<std::string> failed_points;
  bool some_failed = false;
  for (const auto& record : *read) {
    if (record.passed) continue;
    some_failed = true;
    failed_points.insert(record.points.begin(), record.points.end());
  }
  const size_t tests = read->size();
  const RunResult converted = convert_cs_test_results(std::move(*read));
  if (converted.test_results.size() != tests) std::abort();
  // The status must be TestsFailed exactly when some record failed, and Passed otherwise, so an
  // empty list must give Passed.
  if (converted.status != (some_failed ? RunOutcome::TestsFailed : RunOutcome::Passed))
    std::abort();
  for (const auto& test : converted.test_results) {
    // A failed test keeps no points.
    if (!test.successful && !test.points.empty()) std::abort();
    for (const auto& point : test.points) {
      if (failed_points.contains(point)) std::abort();
    }
  }
  return 0;
}
