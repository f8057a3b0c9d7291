// Runs the JSON reader on arbitrary bytes: typed records of every field kind
// (straight from the text and from a buffered tree), the buffered tree
// itself, and the writer, whose output must read back as the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "decode/json.h"
#include "decode/json_writer.h"
#include "decode/test_records.h"

namespace {

using namespace velk;
using namespace velk::testing;

template <typename T>
void touch(const std::expected<T, DecodeError>& r) {
  // Rendering walks the path and counts lines up to the position.
  if (!r && r.error().message().empty()) std::abort();
}

template <typename T>
void decode_both(std::string_view text, const BufferedValue* tree) {
  touch(decode_json<T>(text));
  if (tree != nullptr) touch(decode_buffered<T>(*tree));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = buffer_json(text);
  const BufferedValue* buffered = tree ? &*tree : nullptr;

  decode_both<std::vector<Organization>>(text, buffered);
  decode_both<CourseDetailsWrapper>(text, buffered);
  decode_both<StatusReply>(text, buffered);
  decode_both<std::vector<PythonTestResult>>(text, buffered);
  decode_both<Token>(text, buffered);
  decode_both<std::map<std::string, std::vector<StackFrame>>>(text, buffered);
  decode_both<FeedbackQuestion>(text, buffered);
  decode_both<RawHolder>(text, buffered);
  decode_both<Settings>(text, buffered);
  touch(decode_json<ErrorResponse>(text, {.require_end = true}));

  if (tree) {
    const std::string written = to_json(*tree);
    const auto again = buffer_json(written, {.require_end = true});
    if (!again || !(*again == *tree)) std::abort();
  }
  return 0;
}
