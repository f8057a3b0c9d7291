#pragma once

#include <string_view>

namespace velk {

/// Ends the program with a fixed text when an internal invariant is broken.
/// No ordinary input may lead here.
[[noreturn]] void invariant_failed(std::string_view message);

}  // namespace velk
