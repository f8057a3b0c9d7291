#pragma once

#include <expected>
#include <string>
#include <vector>

#include "decode/decode_error.h"
#include "decode/record.h"
#include "framework/plugin/results_file.h"
#include "framework/plugin/run_result.h"
#include "util/byte_reader.h"

namespace velk {

/// One test in ".velk_test_results.json" as the C# runner writes it. Every
/// key is required and none may be null; an array of the five values in
/// this order is read too.
struct CSTestResult {
  std::string name;                            // key "Name"
  bool passed = false;                         // key "Passed"
  std::string message;                         // key "Message"
  std::vector<std::string> points;             // key "Points"
  std::vector<std::string> error_stack_trace;  // key "ErrorStackTrace"

  bool operator==(const CSTestResult&) const = default;
  static const RecordDesc& describe();
};

/// The list of records at the start of the file (consumed to its end);
/// what follows the list is not looked at. A read failure, a file larger
/// than `limit` included, is a decoding error too. The error names the
/// failing record and key.
std::expected<std::vector<CSTestResult>, DecodeError> read_cs_test_results(
    ByteReader& file, uint64_t limit = kResultsFileLimit);

/// The records in file order: `TestsFailed` when one did not pass, else
/// `Passed`; each keeps only the points that no failed record names, and
/// its message and stack lines bounded. The logs are left empty.
[[nodiscard]] RunResult convert_cs_test_results(std::vector<CSTestResult> results);

}  // namespace velk
