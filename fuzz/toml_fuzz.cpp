// Runs the TOML reader on arbitrary bytes: the library's own records (the
// settings file and a course record, each error rendered with its frame),
// free TOML values, and the writer, whose output must read back as the
// same values.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "decode/toml_source.h"
#include "decode/toml_writer.h"
#include "velkit/projects_config.h"
#include "velkit/velk_config.h"

namespace {

using namespace velk;

template <typename T>
void touch(const std::expected<T, DecodeError>& r) {
  // Rendering walks the path and finds the failing line in the text.
  if (!r && r.error().message().empty()) std::abort();
}

bool has_nan(const TomlValue& value) {
  switch (value.kind()) {
    case TomlValue::Kind::Float:
      return std::isnan(value.as_float());
    case TomlValue::Kind::Array:
      for (const auto& v : value.as_array()) {
        if (has_nan(v)) return true;
      }
      return false;
    case TomlValue::Kind::Table:
      for (const auto& [k, v] : value.as_table()) {
        if (has_nan(v)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  touch(decode_toml<VelkConfig>(text));
  touch(decode_toml<CourseConfig>(text));

  const auto table = decode_toml<TomlTable>(text);
  touch(table);
  if (table && !has_nan(TomlValue(*table))) {
    // Every value the reader gives can be written, and reads back the same.
    const auto written = write_toml(*table);
    if (!written) std::abort();
    const auto again = decode_toml<TomlTable>(*written);
    if (!again || !(*again == *table)) std::abort();
  }
  return 0;
}
