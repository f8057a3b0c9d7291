/*
 * Runs one command: finds and loads the client's settings, applies the update gate, then
 * dispatches. A failure at any step becomes a CommandError, which run prints unless the error says
 * it was already reported.
 */
#include "app/run.h"

#include <cstdio>

#include "app/default_root_url.h"
#include "app/dispatch.h"
#include "app/update_gate.h"
#include "util/log.h"
#include "util/text.h"
#include "velkit/velk_config.h"

namespace velk {

namespace {

std::expected<void, CommandError> load_and_dispatch(const Cli& cli, TerminalIo& io) {
  auto location = velk_config_location(kClientName);
  if (!location) return std::unexpected(CommandError::from(location.error()));
  auto config = load_velk_config(kClientName, std::move(*location));
  if (!config) return std::unexpected(CommandError::from(config.error()));
  // The gate runs before dispatch, so when the gate refuses, its error is returned and no
  // subcommand runs.
  if (auto gate = apply_update_gate(*config, cli.no_update, cli.force_update); !gate) return gate;
  return dispatch_command(cli, io, *config);
}

}  // namespace

void report_command_error(const CommandError& error, TerminalIo& io) {
  std::string line = error.render();
  // The log gets the raw text; only the copy shown on the terminal is sanitized.
  log(LogLevel::Error, "velk", "{}", line);
  // Error texts carry server replies and names from outside.
  line = sanitize_terminal_text(line, true);
  auto printed = io.print_text(line, OutputStyle::Red);
  if (printed) printed = io.print_text("\n", OutputStyle::Plain);
  // If either print fails, the print error and the command error go straight to standard output,
  // flushed at once.
  if (!printed) {
    std::string fallback = "Failed to print error due to error " + printed.error().render() +
                           "\nThe underlying error was\n" + line + "\n";
    std::fwrite(fallback.data(), 1, fallback.size(), stdout);
    std::fflush(stdout);
  }
}

bool run(const Cli& cli, TerminalIo& io) {
  auto result = load_and_dispatch(cli, io);
  if (result) return true;
  if (!result.error().reported()) report_command_error(result.error(), io);
  return false;
}

}  // namespace velk
