#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/plugin/results_file.h"
#include "framework/plugin/run_result.h"
#include "plugins/make/available_points.h"
#include "plugins/make/make_xml_error.h"
#include "util/byte_reader.h"

namespace velk {

/// One `test` element of the make test runner's XML results.
struct Test {
  /// "success" marks a passed test; any other text a failed one.
  std::string result;
  std::string path;
  std::string fn;
  /// The test's key in the points map.
  std::string id;
  std::string iteration;
  std::string duration;
  /// The test's name.
  std::string description;
  std::string message;

  bool operator==(const Test&) const = default;
};

/// One `suite` element: one or more tests.
struct TestSuite {
  std::string title;
  std::vector<Test> test;

  bool operator==(const TestSuite&) const = default;
};

/// The root element of the XML results: one or more suites.
struct TestSuites {
  std::string datetime;
  std::vector<TestSuite> suite;
  std::string duration;

  bool operator==(const TestSuites&) const = default;
};

/// Reads the results document. Every field is required and occurs once,
/// as an attribute or a child element (local names); other elements and
/// attributes are skipped; a list field is one run of consecutive elements.
/// A document type declaration that holds more than the root's name is
/// refused, so no entity is ever defined or loaded. Nothing after the root
/// element's end tag is read. libxml2 is loaded by the first call; when it
/// cannot be, the error is the loader's ("failed to load libxml2.so.2: ...").
/// Invalid UTF-8 is read as U+FFFD. A document past one of the bounds of
/// `XmlMarkupBounds` (attributes of one element, distinct names, a name's
/// length, namespaces in scope) is refused with the bound's error once
/// what precedes it is read.
std::expected<TestSuites, MakeXmlError> parse_test_results_xml(std::string_view text);

/// Why `read_test_results_xml` failed: reading the file, or its document.
using TestResultsReadError = std::variant<IoError, MakeXmlError>;

/// Reads the results document from `file` in pieces, by the rules of
/// `parse_test_results_xml`, straight into the run's result (see
/// `test_suites_into_run_result`): neither the text nor the records are
/// ever held whole. The file is read up to the root's end tag, at most
/// `limit` bytes (see `CappedReader`); a document of more than `test_limit`
/// tests is refused with `results_too_many_items`.
std::expected<RunResult, TestResultsReadError> read_test_results_xml(
    ByteReader& file, PointsMap points, std::unordered_map<std::string, std::string> logs,
    uint64_t limit = kResultsFileLimit, uint64_t test_limit = kResultsItemLimit);

/// Every test of every suite in document order, its points taken out of
/// `points` by `id` (so of two tests with one `id` only the first gets
/// them); `Passed` when every `result` is "success", else `TestsFailed`.
/// Each message is bounded.
[[nodiscard]] RunResult test_suites_into_run_result(
    TestSuites suites, PointsMap points, std::unordered_map<std::string, std::string> logs);

}  // namespace velk
