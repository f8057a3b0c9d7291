/*
 * Parses the command line, sets up colours, ICU failure handling and logging, logs a start event,
 * runs the command and maps its outcome to the exit status.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/command_table.h"
#include "app/cli/parser.h"
#include "app/icu_failure_exit.h"
#include "app/logging/logging_setup.h"
#include "app/logging/structured_log.h"
#include "app/run.h"
#include "app/terminal/terminal_io.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto cli = velk::parse_command_line(args);
  if (!cli) {
    const auto& exit = cli.error();
    // The parse result decides whether its text goes to standard error or standard output; stdout
    // is flushed before the exit code is returned.
    std::fputs(exit.text.c_str(), exit.to_stderr() ? stderr : stdout);
    std::fflush(stdout);
    return exit.exit_code();
  }

  // Colours always, even through a pipe, except in test mode.
  bool colors = !cli->testmode;
  velk::install_icu_failure_exit(colors);
  auto startup_io = velk::TerminalIo::standard(colors);
  auto logging = velk::start_logging(std::getenv(velk::kLogFilterVariable));
  if (logging.problem) (void)startup_io.print_line(*logging.problem, velk::OutputStyle::Red);
  velk::log_event(velk::LogLevel::Info, "velk", "starting",
                  {{"version", std::string(velk::velk_program().version)},
                   {"command", std::string(velk::command_name(cli->command))}});

  auto io = velk::TerminalIo::standard(colors);
  bool succeeded = velk::run(*cli, io);

  // Dropping the guard here, before returning, switches logging off and lets the writer write out
  // its queue while the program still runs.
  logging.guard.reset();
  // A failed command must not look like a success to scripts.
  return succeeded ? 0 : 1;
}
