// Runs the Java runner's results reader and its conversion on arbitrary bytes
// (what the runner or the Maven test goal wrote as its results file); the
// reader that converts each record as it is decoded must agree with them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/java/test_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemoryReader file(bytes);
  auto read = java::read_test_cases(file);
  MemoryReader again(bytes);
  auto run = java::read_run_result(again);
  if (!read) {
    if (read.error().message().empty()) std::abort();
    if (run || run.error().message() != read.error().message()) std::abort();
    return 0;
  }
  if (!run || run->test_results.size() != read->size()) std::abort();
  const RunOutcome outcome = java::run_outcome_of(*read);
  if (run->status != outcome) std::abort();
  bool some_failed = false;
  std::size_t index = 0;
  for (auto& test_case : *read) {
    const bool passed = test_case.status == java::TestCaseStatus::Passed;
    some_failed |= test_case.status == java::TestCaseStatus::Failed;
    const size_t frames = test_case.exception ? test_case.exception->stack_trace.size() : 0;
    const TestResult result = java::test_case_to_result(std::move(test_case));
    if (result != run->test_results[index++]) std::abort();
    if (result.successful != passed) std::abort();
    if (result.exception.size() < frames) std::abort();
  }
  if ((outcome == RunOutcome::TestsFailed) != some_failed) std::abort();
  return 0;
}
