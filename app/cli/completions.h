#pragma once

#include <expected>
#include <string>

#include "app/cli/command_table.h"
#include "app/cli/parsed_command.h"
#include "util/io_error.h"

namespace velk {

/// The completion script of the program for the shell, generated from the
/// grammar: visible subcommands and switches with their help texts; hidden
/// ones are never offered but their own switches complete once typed.
[[nodiscard]] std::string completion_script(const ProgramSpec& program, CompletionShell shell);

/// Writes the completion script of `velk` for the shell to standard output;
/// fails when standard output cannot take it.
std::expected<void, IoError> generate_completions_command(CompletionShell shell);

}  // namespace velk
