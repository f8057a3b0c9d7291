#pragma once

#include <expected>

#include "app/cli/parsed_command.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "velkit/velk_config.h"

namespace velk {

/// Decides the course server's address, makes the client, applies the
/// subcommand's login and organisation guards and runs its handler.
std::expected<void, CommandError> dispatch_command(const Cli& cli, TerminalIo& io,
                                                   VelkConfig& config);

}  // namespace velk
