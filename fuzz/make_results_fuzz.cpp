// Runs the make plugin's readers of what an exercise's test runner and
// valgrind wrote on arbitrary bytes. The first byte picks the reader: the
// valgrind log, the points file, or the XML results (then converted with
// the points of a fixed map).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "plugins/make/available_points.h"
#include "plugins/make/make_test_results.h"
#include "plugins/make/valgrind_log.h"
#include "util/text.h"

namespace {

using namespace velk;

void valgrind(std::string_view bytes) {
  MemoryReader file(bytes);
  auto log = read_valgrind_log(file, "valgrind.log");
  if (!log) {
    if (log.error().message().empty()) std::abort();
    return;
  }
  if (log->header.first.empty() || log->header.second.empty()) std::abort();
  std::unordered_set<std::string> pids{log->header.first};
  bool errors = false;
  for (const auto& result : log->results) {
    if (!pids.insert(result.pid).second || result.log.empty()) std::abort();
    errors = errors || result.errors;
  }
  if (errors != log->errors) std::abort();
  (void)valgrind_log_debug(*log);
}

void points(std::string_view bytes) {
  MemoryReader file(bytes);
  auto entries = read_available_points(file, "velk_available_points.txt");
  if (!entries) return;
  for (const auto& entry : *entries) {
    for (const auto& point : entry.points) {
      if (point.empty() || !is_valid_utf8(point)) std::abort();
    }
  }
  (void)points_map(std::move(*entries));
}

void xml(std::string_view bytes) {
  auto suites = parse_test_results_xml(utf8_lossy(bytes));
  if (!suites) {
    if (suites.error().message().empty()) std::abort();
    return;
  }
  size_t tests = 0;
  bool all_passed = true;
  if (suites->suite.empty()) std::abort();
  for (const auto& suite : suites->suite) {
    if (suite.test.empty()) std::abort();
    tests += suite.test.size();
    for (const auto& test : suite.test) all_passed = all_passed && test.result == "success";
  }
  const RunResult result =
      test_suites_into_run_result(std::move(*suites), {{"a", {"1"}}, {"b", {"2", "3"}}}, {});
  if (result.test_results.size() != tests) std::abort();
  if ((result.status == RunOutcome::Passed) != all_passed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      valgrind(bytes);
      break;
    case 1:
      points(bytes);
      break;
    default:
      xml(bytes);
      break;
  }
  return 0;
}
