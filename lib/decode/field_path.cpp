/*
 * Renders a FieldPath as text and tells whether it is worth showing. For example, the segments key
 * a, index 2, key b give "a[2].b"; a lone anonymous segment gives "?" and has no named segment.
 */
#include "decode/field_path.h"

#include <fmt/format.h>

namespace velk {

bool FieldPath::has_named_segment() const {
  for (const auto& s : segments_) {
    if (s.kind != Segment::Kind::Anonymous) return true;
  }
  return false;
}

std::string FieldPath::to_string() const {
  if (segments_.empty()) return ".";
  std::string out;
  bool first = true;
  for (const auto& s : segments_) {
    if (!first && s.kind != Segment::Kind::Index) out += '.';
    first = false;
    switch (s.kind) {
      case Segment::Kind::Key:
        out += s.key;
        break;
      case Segment::Kind::Index:
        fmt::format_to(std::back_inserter(out), "[{}]", s.index);
        break;
      case Segment::Kind::Anonymous:
        out += '?';
        break;
    }
  }
  return out;
}

}  // namespace velk
