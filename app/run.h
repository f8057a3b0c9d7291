#pragma once

#include <string>

#include "app/cli/parsed_command.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"

namespace velk {

/// Loads the settings, applies the update gate, dispatches the subcommand
/// and reports its failure in one red line. True when the command succeeded.
bool run(const Cli& cli, TerminalIo& io);

/// Prints a failed command's one-line error (red, then a plain newline);
/// when the terminal cannot take it, a plain fallback on standard output.
void report_command_error(const CommandError& error, TerminalIo& io);

}  // namespace velk
