#pragma once

#include <expected>

#include "app/command_error.h"
#include "app/updater/update_context.h"

namespace velk {

/// The `fetchupdate` subcommand: downloads the newest release and puts it in
/// place of the running program, which is kept in "tmp" beside it.
[[nodiscard]] std::expected<void, CommandError> fetchupdate_command();

/// `fetchupdate_command` for the program, hosts and output of `context`.
/// The release is downloaded beside the program and checked before anything
/// is moved; on every failure the old program stays at its path.
[[nodiscard]] std::expected<void, CommandError> fetch_update(const UpdateContext& context);

}  // namespace velk
