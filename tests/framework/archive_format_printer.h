#pragma once

#include <ostream>

#include "framework/archive_format.h"

namespace velk {

/// Shows a format by its name ("zip") where GoogleTest would dump its bytes,
/// in failures and in the names of tests that run once per format.
inline void PrintTo(ArchiveFormat format, std::ostream* os) { *os << archive_format_name(format); }

}  // namespace velk
