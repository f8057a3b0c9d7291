#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/make/make_xml_error.h"

namespace velk {

struct Test;

namespace detail {
struct TestResultsParserState;
}  // namespace detail

/// What a `TestResultsXmlParser` hands on while it reads.
class TestResultsSink {
 public:
  virtual ~TestResultsSink() = default;
  /// A test whose element has ended; its fields may be moved out.
  virtual void on_test(Test& test) = 0;
  /// A suite whose element has ended, after all of its tests.
  virtual void on_suite(std::string& title) = 0;

 protected:
  TestResultsSink() = default;
  TestResultsSink(const TestResultsSink&) = default;
  TestResultsSink& operator=(const TestResultsSink&) = default;
};

/// The root element's own fields.
struct TestResultsRoot {
  std::string datetime;
  std::string duration;
};

/// Reads the make test runner's XML results in pieces of any size, split
/// anywhere (inside a tag, a character or a reference), so that no copy of
/// the whole document is ever held: each test goes to the sink as soon as
/// its element ends, and only the open records' fields are kept. The bytes
/// are read as UTF-8, an invalid sequence as U+FFFD; a leading byte-order
/// mark is dropped. The document's rules are `parse_test_results_xml`'s.
/// Move-only.
class TestResultsXmlParser {
 public:
  /// A parser that hands its tests and suites to `sink`, which must outlive it.
  explicit TestResultsXmlParser(TestResultsSink& sink);
  TestResultsXmlParser(TestResultsXmlParser&&) noexcept;
  TestResultsXmlParser& operator=(TestResultsXmlParser&&) noexcept;
  ~TestResultsXmlParser();

  /// Reads the next piece; `last` marks the end of the document. False once
  /// nothing more is read: the root element has ended or an error was found.
  bool push(std::string_view piece, bool last);

  /// The root's fields once the document was read to its end, else the
  /// first error: an ill-formed document's before any record's.
  std::expected<TestResultsRoot, MakeXmlError> finish();

 private:
  std::unique_ptr<detail::TestResultsParserState> state_;
};

}  // namespace velk
