#pragma once

#include <expected>
#include <span>
#include <string>

#include "util/io_error.h"

namespace velk {

/// Starts the argument vector as a new process with raised rights where the
/// platform has them, its program looked up on the search path; never waits.
/// Fails when it cannot be started (an empty vector is a usage error).
std::expected<void, IoError> start_elevated(std::span<const std::string> argv);

}  // namespace velk
