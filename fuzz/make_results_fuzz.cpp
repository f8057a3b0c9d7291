// Runs the make plugin's readers of what an exercise's test runner and
// valgrind wrote on arbitrary bytes. The first byte picks the reader: the
// valgrind log, the points file (also straight into its map), or the XML
// results (then converted with the points of a fixed map, and read once
// more in pieces, which must give the same result).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "plugins/make/available_points.h"
#include "plugins/make/make_test_results.h"
#include "plugins/make/valgrind_log.h"
#include "util/text.h"

namespace {

using namespace velk;

// Hands out its bytes `piece` at a time.
class PieceReader final : public ByteReader {
 public:
  // The viewed bytes must outlive the reader; a piece of 0 would make every read return 0, as at
  // the end.
  PieceReader(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    // Each read gives the least of the buffer size, the bytes left and the piece, so 10 bytes in
    // pieces of 4 come out as 4, 4, 2 and then 0 for the end.
    const size_t n = std::min({buffer.size(), bytes_.size() - at_, piece_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  size_t piece_;
  size_t at_ = 0;
};

void valgrind(std::string_view bytes) {
  MemoryReader file(bytes);
  auto log = read_valgrind_log(file, "valgrind.log");
  if (!log) {
    if (log.error().message().empty()) std::abort();
    return;
  }
  if (log->header.first.empty() || log->header.second.empty()) std::abort();
  // The header's first item starts the set, so no result may use it as its pid. Results may not
  // share a pid, and each must carry log text.
  std::unordered_set<std::string> pids{log->header.first};
  bool errors = false;
  for (const auto& result : log->results) {
    if (!pids.insert(result.pid).second || result.log.empty()) std::abort();
    errors = errors || result.errors;
  }
  // The log's errors flag must equal the OR of its results' flags.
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
  // Reading straight into the map from a fresh reader must give the same map as building it from
  // the entries just read.
  MemoryReader again(bytes);
  auto map = read_points_map(again, "velk_available_points.txt");
  if (!map || *map != points_map(std::move(*entries))) std::abort();
}

void xml(std::string_view bytes) {
  const PointsMap points{{"a", {"1"}}, {"b", {"2", "3"}}};
  // The whole-text parse gets the text through utf8_lossy while the streamed read gets the raw
  // bytes, so the two must agree even on invalid UTF-8.
  auto suites = parse_test_results_xml(utf8_lossy(bytes));
  // The piece size, from 1 to 13, comes from the last byte: 27 gives 1 + 27 % 13 = 2, and empty
  // input uses 1.
  const size_t piece = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes.back()) % 13;
  PieceReader reader(bytes, piece);
  auto streamed = read_test_results_xml(reader, points, {});
  if (suites.has_value() != streamed.has_value()) std::abort();
  if (!suites) {
    // On failure the streamed error must hold the XML kind and carry the same message.
    const auto* xml_error = std::get_if<MakeXmlError>(&streamed.error());
    if (suites.error().message().empty() || xml_error == nullptr ||
        xml_error->message() != suites.error().message())
      std::abort();
    return;
  }
  size_t tests = 0;
  bool all_passed = true;
  // A successful parse must hold at least one suite, and each suite at least one test.
  if (suites->suite.empty()) std::abort();
  for (const auto& suite : suites->suite) {
    if (suite.test.empty()) std::abort();
    tests += suite.test.size();
    for (const auto& test : suite.test) all_passed = all_passed && test.result == "success";
  }
  const RunResult result = test_suites_into_run_result(std::move(*suites), points, {});
  if (result.test_results.size() != tests) std::abort();
  // Passed exactly when every test's result is "success".
  if ((result.status == RunOutcome::Passed) != all_passed) std::abort();
  if (result != *streamed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte only picks the reader (its value mod 3); the reader sees the bytes after it.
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
