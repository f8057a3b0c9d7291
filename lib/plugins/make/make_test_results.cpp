/*
 * Reads the make runner's XML results either into whole records or straight into a run's result.
 * Both paths drive one TestResultsXmlParser through a sink. SuitesSink keeps every test and groups
 * the tests by suite. RunResultSink converts each test as it closes, using `add_test`, which both
 * conversions share. The streaming reader feeds the file in capped pieces and checks the test
 * count after each one. Document errors surface from `finish`.
 */
#include "plugins/make/make_test_results.h"

#include "framework/plugin/bounded_test_result.h"
#include "plugins/make/test_results_xml_parser.h"

namespace velk {

namespace {

// How much of the file is read at once.
constexpr size_t kReadPiece = size_t{1} << 20;

// A test into the run's result, its points taken out of `points`.
void add_test(RunResult& result, PointsMap& points, Test& test) {
  // Any text but exactly "success" fails the test; the run's status only ever moves from Passed to
  // TestsFailed.
  const bool successful = test.result == "success";
  if (!successful) result.status = RunOutcome::TestsFailed;
  // `take` removes the points, so a later test with the same id gets an empty list.
  std::vector<std::string> test_points = points.take(test.id);
  result.test_results.push_back(bounded_test_result(TestResult{.name = std::move(test.description),
                                                               .successful = successful,
                                                               .points = std::move(test_points),
                                                               .message = std::move(test.message),
                                                               .exception = {}}));
}

// Keeps every record whole, for those who want the document's records.
class SuitesSink final : public TestResultsSink {
 public:
  void on_test(Test& test) override { tests_.push_back(std::move(test)); }
  // The parser calls this after a suite's last test, so the gathered tests are this suite's.
  // `clear` readies the moved-from vector for the next suite.
  void on_suite(std::string& title) override {
    suites_.push_back(TestSuite{.title = std::move(title), .test = std::move(tests_)});
    tests_.clear();
  }
  std::vector<TestSuite> take() { return std::move(suites_); }

 private:
  std::vector<Test> tests_;
  std::vector<TestSuite> suites_;
};

// Converts each test as it ends: only what the run's result keeps stays.
// Tests past `limit` are dropped as they come, and the reader stops at the
// end of the piece that held them.
class RunResultSink final : public TestResultsSink {
 public:
  RunResultSink(PointsMap points, uint64_t limit) : points_(std::move(points)), limit_(limit) {}
  void on_test(Test& test) override {
    // The counter keeps rising past the limit so `too_many` stays true: with limit 2, the third
    // test makes it 3 and is dropped.
    if (++tests_ > limit_) return;
    add_test(result_, points_, test);
  }
  void on_suite(std::string&) override {}
  [[nodiscard]] bool too_many() const { return tests_ > limit_; }
  RunResult take() { return std::move(result_); }

 private:
  PointsMap points_;
  uint64_t limit_;
  uint64_t tests_ = 0;
  RunResult result_{.status = RunOutcome::Passed, .test_results = {}, .logs = {}};
};

}  // namespace

std::expected<TestSuites, MakeXmlError> parse_test_results_xml(std::string_view text) {
  SuitesSink sink;
  TestResultsXmlParser parser(sink);
  parser.push(text, true);
  auto root = parser.finish();
  if (!root) return std::unexpected(std::move(root.error()));
  return TestSuites{.datetime = std::move(root->datetime),
                    .suite = sink.take(),
                    .duration = std::move(root->duration)};
}

std::expected<RunResult, TestResultsReadError> read_test_results_xml(
    ByteReader& file, PointsMap points, std::unordered_map<std::string, std::string> logs,
    uint64_t limit, uint64_t test_limit) {
  RunResultSink sink(std::move(points), test_limit);
  TestResultsXmlParser parser(sink);
  CappedReader capped(file, limit);
  std::string buffer(kReadPiece, '\0');
  for (;;) {
    auto n = capped.read(buffer);
    if (!n) {
      // An interrupted read is retried; any other read error ends the read.
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(TestResultsReadError(std::move(n.error())));
    }
    // A zero-byte read, at end of file or at the cap, is pushed as the last piece, so a cut-off
    // document is reported.
    const bool last = *n == 0;
    const bool more = parser.push(std::string_view(buffer.data(), *n), last);
    // Checked before `more`, because one piece can hold both the excess test and the root's end.
    if (sink.too_many())
      return std::unexpected(TestResultsReadError(results_too_many_items("tests", test_limit)));
    // False once the root closed or an error stopped the parser; `finish` tells which.
    if (!more) break;
  }
  auto root = parser.finish();
  if (!root) return std::unexpected(TestResultsReadError(std::move(root.error())));
  RunResult result = sink.take();
  result.logs = std::move(logs);
  return result;
}

RunResult test_suites_into_run_result(TestSuites suites, PointsMap points,
                                      std::unordered_map<std::string, std::string> logs) {
  RunResult result;
  result.status = RunOutcome::Passed;
  for (TestSuite& suite : suites.suite) {
    for (Test& test : suite.test) add_test(result, points, test);
  }
  result.logs = std::move(logs);
  return result;
}

}  // namespace velk
