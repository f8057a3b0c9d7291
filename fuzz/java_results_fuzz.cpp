// Runs the Java runner's results reader and its conversion on arbitrary bytes
// (what the runner or the Maven test goal wrote as its results file).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/java/test_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  MemoryReader file(std::string_view(reinterpret_cast<const char*>(data), size));
  auto read = java::read_test_cases(file);
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return 0;
  }
  const RunOutcome outcome = java::run_outcome_of(*read);
  bool some_failed = false;
  for (auto& test_case : *read) {
    const bool passed = test_case.status == java::TestCaseStatus::Passed;
    some_failed |= test_case.status == java::TestCaseStatus::Failed;
    const size_t frames = test_case.exception ? test_case.exception->stack_trace.size() : 0;
    const TestResult result = java::test_case_to_result(std::move(test_case));
    if (result.successful != passed) std::abort();
    if (result.exception.size() < frames) std::abort();
  }
  if ((outcome == RunOutcome::TestsFailed) != some_failed) std::abort();
  return 0;
}
