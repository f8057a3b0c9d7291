#pragma once

#include <expected>
#include <span>
#include <string>

#include "util/io_error.h"

namespace velk {

/// Starts `argv` (its first element looked up on PATH) as a detached child
/// meant to run with raised rights, without waiting for it. Fails with the
/// operating system's error when the program cannot be started.
[[nodiscard]] std::expected<void, IoError> start_elevated(std::span<const std::string> argv);

}  // namespace velk
