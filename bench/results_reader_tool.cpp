// Reads one runner's results file as its plugin does, for
// bench/results_memory.py: the same opening, decoding and conversion into
// a RunResult, without the runner around it.
//
//   velk_results_tool FORMAT FILE
//
// FORMAT: make-results, valgrind-log, points, python3, csharp, r, java.
// Prints the number of tests read, or the error (exit 1).

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "framework/plugin/results_file.h"
#include "plugins/csharp/csharp_test_result.h"
#include "plugins/java/test_case.h"
#include "plugins/make/available_points.h"
#include "plugins/make/make_test_results.h"
#include "plugins/make/valgrind_log.h"
#include "plugins/python3/python_test_result.h"
#include "plugins/r/r_run_result.h"
#include "util/error.h"
#include "util/text.h"

namespace {

using namespace velk;

using Outcome = std::expected<size_t, std::string>;

// Turns any error that error_chain accepts into the Outcome's error text, so each reader's own
// error kind ends up as one string.
template <typename E>
Outcome failed(const E& error) {
  return std::unexpected(error_chain(error));
}

// Opens the path as a ResultsFile and hands it to the reader callback; if opening fails, only that
// error's own message is returned, not a chain, and the callback is never called.
template <typename Read>
Outcome with_file(const std::string& path, Read read) {
  auto file = ResultsFile::open(path);
  if (!file) return std::unexpected(file.error().message());
  return read(*file);
}

Outcome make_results(const std::string& path) {
  return with_file(path, [](ResultsFile& file) -> Outcome {
    // Read with an empty points map, since only the number of tests read matters here.
    auto read = read_test_results_xml(file, {}, {});
    if (!read)
      return std::unexpected(std::visit([](const auto& e) { return e.message(); }, read.error()));
    return read->test_results.size();
  });
}

Outcome python3(const std::string& path) {
  std::vector<PythonTestResult> records;
  {
    // Unlike the other formats, the whole file is read as text first and rejected unless it is
    // valid UTF-8; the block scope ends the text's lifetime before the conversion runs.
    auto text = read_results_file(path);
    if (!text) return failed(text.error());
    if (!is_valid_utf8(*text)) return std::unexpected(std::string("not UTF-8"));
    auto parsed = parse_python_test_results(*text);
    if (!parsed) return failed(parsed.error());
    records = std::move(*parsed);
  }
  // The failed points are gathered from all records before any record is converted, because each
  // conversion takes the full set; the records are then moved into the conversion one by one.
  const auto failed_points = failed_points_of(records);
  RunResult result;
  result.test_results.reserve(records.size());
  for (auto& record : records)
    result.test_results.push_back(convert_python_test_result(std::move(record), failed_points));
  return result.test_results.size();
}

// Matches FORMAT exactly, so "Java" gives the unknown-format error. valgrind-log and points take
// the path directly rather than an opened ResultsFile. The count is of log results, points-map
// entries or converted test results, depending on the format.
Outcome run(std::string_view format, const std::string& path) {
  if (format == "make-results") return make_results(path);
  if (format == "valgrind-log") {
    auto log = parse_valgrind_log(path);
    if (!log) return failed(log.error());
    return log->results.size();
  }
  if (format == "points") {
    auto points = parse_points_map(path);
    if (!points) return failed(points.error());
    return points->size();
  }
  if (format == "python3") return python3(path);
  if (format == "csharp") {
    return with_file(path, [](ResultsFile& file) -> Outcome {
      auto read = read_cs_test_results(file);
      if (!read) return failed(read.error());
      return convert_cs_test_results(std::move(*read)).test_results.size();
    });
  }
  if (format == "r") {
    return with_file(path, [](ResultsFile& file) -> Outcome {
      auto read = read_r_run_result(file);
      if (!read) return failed(read.error());
      return convert_r_run_result(std::move(*read)).test_results.size();
    });
  }
  if (format == "java") {
    return with_file(path, [](ResultsFile& file) -> Outcome {
      auto read = java::read_run_result(file);
      if (!read) return failed(read.error());
      return read->test_results.size();
    });
  }
  return std::unexpected(fmt::format("unknown format {}", format));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: velk_results_tool FORMAT FILE\n", stderr);
    return 2;
  }
  // A reading error goes to standard output with exit code 1; only a wrong argument count goes to
  // stderr with exit code 2.
  auto outcome = run(argv[1], argv[2]);
  if (!outcome) {
    fmt::print("error: {}\n", outcome.error());
    return 1;
  }
  fmt::print("{} tests\n", *outcome);
  return 0;
}
