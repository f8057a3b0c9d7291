#pragma once

#include <expected>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "velkit/velk_config.h"

namespace velk {

/// Forgets the stored login; the chosen organisation stays.
std::expected<void, CommandError> logout_command(TerminalIo& io, CliClient& client,
                                                 VelkConfig& config);

}  // namespace velk
