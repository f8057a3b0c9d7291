// Runs the R results reader and its conversion on arbitrary bytes (what an R
// test runner wrote to ".results.json").

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/r/r_run_result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  MemoryReader file(std::string_view(reinterpret_cast<const char*>(data), size));
  auto read = read_r_run_result(file);
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return 0;
  }
  const size_t tests = read->test_results.size();
  const bool run_ok = read->run_status == RRunStatus::Success;
  const RunResult converted = convert_r_run_result(std::move(*read));
  if (converted.test_results.size() != tests) std::abort();
  if (!run_ok && converted.status != RunOutcome::CompilationFailed) std::abort();
  return 0;
}
