// The make plugin's readers on result files of a large exercise: a valgrind
// log of N test processes with 40 lines each, a points file of N lines and
// XML results of N tests in 10 suites (read and converted).

#include <benchmark/benchmark.h>

#include <string>

#include "plugins/make/available_points.h"
#include "plugins/make/make_test_results.h"
#include "plugins/make/valgrind_log.h"

namespace {

using namespace velk;

// Writes a header for process 1000, then 40 lines for each process p under marker 2000 + p: 39
// "by" lines and one ERROR SUMMARY. Odd p reports 1 error and even p reports 0. N = 100 gives
// 4,000 process lines.
std::string valgrind_text(int processes) {
  std::string text = "==1000== Memcheck, a memory error detector\n==1000== Command: ./test\n";
  for (int p = 0; p < processes; ++p) {
    const std::string marker = "==" + std::to_string(2000 + p) + "== ";
    for (int line = 0; line < 39; ++line)
      text += marker + "   by 0x109254: some_function (source.c:" + std::to_string(line) + ")\n";
    text += marker + "ERROR SUMMARY: " + std::to_string(p % 2) + " errors from 1 contexts\n";
  }
  return text + "==1000== ERROR SUMMARY: 0 errors from 0 contexts\n";
}

// One line per test. t = 3 gives "[test] [test_3] 3.1 3.2".
std::string points_text(int tests) {
  std::string text;
  for (int t = 0; t < tests; ++t)
    text += "[test] [test_" + std::to_string(t) + "] " + std::to_string(t) + ".1 " +
            std::to_string(t) + ".2\n";
  return text;
}

// Every test has result="success", and the ids match those in points_text, so each test has points
// to look up.
std::string xml_text(int tests) {
  std::string text = "<?xml version=\"1.0\"?>\n<testsuites><datetime>d</datetime>\n";
  for (int s = 0; s < 10; ++s) {
    text += "<suite><title>suite</title>\n";
    // Suite s holds tests s*n/10 up to (s+1)*n/10 - 1. Because each suite starts where the
    // previous one ended, all tests are covered even when n is not a multiple of 10. With n = 100,
    // each suite holds 10 tests.
    for (int t = s * tests / 10; t < (s + 1) * tests / 10; ++t) {
      const std::string id = "test_" + std::to_string(t);
      text += "<test result=\"success\"><path>test/tests.c</path><fn>" + id + "</fn><id>" + id +
              "</id><iteration>0</iteration><duration>0.001</duration><description>" + id +
              " checks a thing</description><message>Passed</message></test>\n";
    }
    text += "</suite>\n";
  }
  return text + "<duration>1</duration></testsuites>\n";
}

void BM_ValgrindLog(benchmark::State& state) {
  const std::string text = valgrind_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryReader reader(text);
    auto log = read_valgrind_log(reader, "valgrind.log");
    benchmark::DoNotOptimize(log);
  }
  // Throughput is reported as bytes of log text per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValgrindLog)->Arg(100)->Arg(1000);

void BM_AvailablePoints(benchmark::State& state) {
  const std::string text = points_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MemoryReader reader(text);
    auto entries = read_available_points(reader, "velk_available_points.txt");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AvailablePoints)->Arg(100)->Arg(1000);

// Points are read once, outside the timed loop. Each iteration parses the whole XML into suites,
// then converts them into a run result.
void BM_XmlResults(benchmark::State& state) {
  const int tests = static_cast<int>(state.range(0));
  const std::string text = xml_text(tests);
  const std::string points_file = points_text(tests);
  MemoryReader reader(points_file);
  const PointsMap points = points_map(read_available_points(reader, "points").value());
  for (auto _ : state) {
    auto suites = parse_test_results_xml(text);
    RunResult result = test_suites_into_run_result(std::move(suites.value()), points, {});
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlResults)->Arg(100)->Arg(1000);

// The plugin's way: read in pieces straight into the run's result.
void BM_XmlResultsStreamed(benchmark::State& state) {
  const int tests = static_cast<int>(state.range(0));
  const std::string text = xml_text(tests);
  const std::string points_file = points_text(tests);
  MemoryReader reader(points_file);
  // Builds the same PointsMap with read_points_map instead of points_map over the read entries.
  const PointsMap points = read_points_map(reader, "points").value();
  for (auto _ : state) {
    MemoryReader file(text);
    // Each iteration reads from a new reader over the text, which goes straight into the run
    // result with no separate list of suites.
    auto result = read_test_results_xml(file, points, {});
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlResultsStreamed)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
