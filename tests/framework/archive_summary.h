#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "framework/archive_reader.h"

namespace velk::testing {

/// What one pass shows of an entry. A failing path or read shows as "!"
/// followed by the error chain.
struct EntrySummary {
  std::string path = {};
  bool dir = false;
  bool file = false;
  std::string content = {};
  bool operator==(const EntrySummary&) const = default;
};

std::ostream& operator<<(std::ostream& os, const EntrySummary& e);

/// Every entry of one new pass, or a single "!"-entry for a pass error.
std::vector<EntrySummary> summarize(ArchiveReader& reader);

/// The archive's bytes opened as `format`, summarized; an opening error
/// shows as a single "!"-entry.
std::vector<EntrySummary> summarize(std::string bytes, ArchiveFormat format);

}  // namespace velk::testing
