// Runs the Python results reader and the conversion of every record on
// arbitrary bytes (what a test module wrote), and the HMAC check on the same
// bytes taken as the HMAC file's text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/python3/python_test_result.h"
#include "plugins/python3/results_hmac.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The run reads the file as UTF-8 text first; other bytes never get here.
  if (is_valid_utf8(bytes)) {
    auto records = parse_python_test_results(bytes);
    if (records) {
      const auto failed = failed_points_of(*records);
      for (auto& record : *records) {
        const TestResult converted = convert_python_test_result(record, failed);
        if (converted.points.size() > record.points.size()) std::abort();
        if (!is_valid_utf8(converted.name) || !is_valid_utf8(converted.message)) std::abort();
      }
    } else if (records.error().message().empty()) {
      std::abort();
    }
  }

  static const RunSecret secret(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"));
  auto verified = verify_results_hmac(secret, "[]", bytes);
  // Only 64 hex digits can verify (and only the one right value does).
  if (verified && bytes.size() != 64) std::abort();
  return 0;
}
