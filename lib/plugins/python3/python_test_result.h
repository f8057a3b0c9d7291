#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decode/decode_error.h"
#include "decode/record.h"
#include "framework/plugin/run_result.h"

namespace velk {

/// One test's record in ".velk_test_results.json", as the exercise's test
/// module writes it.
struct PythonTestResult {
  /// The full dotted name, such as "test.test_calc.TestCalc.test_add".
  std::string name;
  bool passed = false;
  std::vector<std::string> points;
  std::string message;
  /// Absent in the file: empty (null is refused).
  std::vector<std::string> backtrace;

  bool operator==(const PythonTestResult&) const = default;
  static const RecordDesc& describe();
};

/// The records of the whole results text, in file order. Only the top-level
/// array is read, within the results' item limit (`results_json_options`).
/// The error names the failing record and key.
std::expected<std::vector<PythonTestResult>, DecodeError> parse_python_test_results(
    std::string_view text);

/// The point names of every record that did not pass.
[[nodiscard]] std::unordered_set<std::string> failed_points_of(
    const std::vector<PythonTestResult>& results);

/// The record as a `TestResult`: its points less `failed_points`, a
/// four-piece dotted name shortened to "Class: method", and a message that
/// starts "true is not false :" or "false is not true :" (any case) cut to
/// what follows, trimmed; the message and the backtrace then bounded.
[[nodiscard]] TestResult convert_python_test_result(
    PythonTestResult result, const std::unordered_set<std::string>& failed_points);

}  // namespace velk
