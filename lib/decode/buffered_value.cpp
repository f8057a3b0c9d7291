/*
 * Linear search over an object's entries that returns the first match, so a repeated key resolves
 * to its earliest occurrence.
 */
#include "decode/buffered_value.h"

namespace velk {

const BufferedValue* BufferedValue::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  for (const auto& [k, v] : as_object()) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace velk
