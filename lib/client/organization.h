#pragma once

#include <string>

#include "decode/record.h"

namespace velk {

/// An organisation that offers courses. `slug` is the key that the
/// organisation's course list is asked by. Every field is required.
struct Organization {
  std::string name;
  std::string information;
  std::string slug;
  std::string logo_path;
  bool pinned = false;

  static const RecordDesc& describe();

  friend bool operator==(const Organization&, const Organization&) = default;
};

}  // namespace velk
