// Runs the exercise settings reader on arbitrary bytes, and the YAML source
// beneath it on the same bytes as a whole tree (every node kind, aliases
// followed), so that both the record rules and the source are exercised.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "decode/yaml_source.h"
#include "framework/velk_project_yml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto settings = read_project_yml_document(text);
  if (settings) {
    // The trace line renders every field.
    if (settings->debug().empty()) std::abort();
  } else if (settings.error().message().empty()) {
    std::abort();
  }

  auto tree = decode_yaml<BufferedValue>(text);
  if (!tree && tree.error().message().empty()) std::abort();
  return 0;
}
