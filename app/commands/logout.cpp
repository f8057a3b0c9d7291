/*
 * Clears the stored login through the client, then prints a green confirmation and an empty line;
 * a failed clear prints nothing.
 */
#include "app/commands/logout.h"

namespace velk {

std::expected<void, CommandError> logout_command(TerminalIo& io, CliClient& client,
                                                 VelkConfig& config) {
  if (auto cleared = client.clear_login(config); !cleared) return cleared;
  if (auto printed = io.print_text("Logged out successfully.", OutputStyle::Green); !printed)
    return printed;
  return io.print_line("", OutputStyle::Plain);
}

}  // namespace velk
