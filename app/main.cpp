#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/command_table.h"
#include "app/cli/completions.h"
#include "app/cli/parser.h"
#include "app/logging/logging_setup.h"
#include "app/logging/structured_log.h"
#include "app/terminal/terminal_io.h"

namespace {

// Stands in for the run of the command until the library's side of the
// program (settings, the service client, the guards) is wired in: only the
// command that needs none of it does its work.
void run(const velk::Cli& cli, velk::TerminalIo& io) {
  const auto* completions = std::get_if<velk::cli::GenerateCompletions>(&cli.command);
  if (completions == nullptr) return;
  if (auto written = velk::generate_completions_command(completions->shell); !written) {
    // Reported as a failed command is: one red line.
    auto line = velk::CommandError::from(written.error()).render();
    if (io.print_text(line, velk::OutputStyle::Red))
      (void)io.print_text("\n", velk::OutputStyle::Plain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto cli = velk::parse_command_line(args);
  if (!cli) {
    const auto& exit = cli.error();
    std::fputs(exit.text.c_str(), exit.to_stderr() ? stderr : stdout);
    std::fflush(stdout);
    return exit.exit_code();
  }

  // Colours always, even through a pipe, except in test mode.
  bool colors = !cli->testmode;
  auto startup_io = velk::TerminalIo::standard(colors);
  auto logging = velk::start_logging(std::getenv(velk::kLogFilterVariable));
  if (logging.problem) (void)startup_io.print_line(*logging.problem, velk::OutputStyle::Red);
  velk::log_event(velk::LogLevel::Info, "velk", "starting",
                  {{"version", std::string(velk::velk_program().version)},
                   {"command", std::string(velk::command_name(cli->command))}});

  auto io = velk::TerminalIo::standard(colors);
  run(*cli, io);

  logging.guard.reset();
  return 0;
}
