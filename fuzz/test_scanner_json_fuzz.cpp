// Runs the decoder of the Java test scanner's JSON answer, and the
// description built from it, on arbitrary text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/java/test_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  auto methods = decode_test_methods(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!methods) {
    if (methods.error().message().empty()) std::abort();
    return 0;
  }
  const size_t count = methods->size();
  const ExerciseDesc desc = to_exercise_desc("ex/test", std::move(*methods));
  if (desc.tests.size() != count) std::abort();
  for (const auto& test : desc.tests)
    if (test.name.find(' ') == std::string::npos) std::abort();
  return 0;
}
