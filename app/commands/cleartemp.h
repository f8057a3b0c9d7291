#pragma once

#include <expected>

#include "app/updater/update_context.h"
#include "util/io_error.h"

namespace velk {

/// The `cleartemp` subcommand: deletes the program that an update moved
/// aside (the directory "tmp" stays). Fails with the system's error.
[[nodiscard]] std::expected<void, IoError> cleartemp_command();

/// `cleartemp_command` for the program and output of `context`.
[[nodiscard]] std::expected<void, IoError> clear_temp(const UpdateContext& context);

}  // namespace velk
