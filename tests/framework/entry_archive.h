#pragma once

#include <string>
#include <vector>

#include "framework/archive_reader.h"

namespace velk::testing {

/// One entry of a test archive: a name ending in "/" is a directory entry,
/// any other a file holding `content`.
struct ArchiveEntrySpec {
  std::string name;
  std::string content = {};
};

/// A zip archive of the entries in the given order.
std::string zip_of(const std::vector<ArchiveEntrySpec>& entries);

/// A reader over `zip_of(entries)`.
ArchiveReader zip_reader_of(const std::vector<ArchiveEntrySpec>& entries);

}  // namespace velk::testing
