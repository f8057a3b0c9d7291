#pragma once

#include <expected>
#include <span>
#include <string>

#include "app/cli/command_table.h"
#include "app/cli/parsed_command.h"

namespace velk {

/// The parser's own answer, which ends the process: a help page or the
/// version (exit code 0, standard output) or a usage error (exit code 2,
/// standard error).
struct ParserExit {
  enum class Kind { Help, Version, UsageError };
  Kind kind = Kind::UsageError;
  std::string text;  // ends with a newline

  [[nodiscard]] int exit_code() const { return kind == Kind::UsageError ? 2 : 0; }
  [[nodiscard]] bool to_stderr() const { return kind == Kind::UsageError; }
};

/// Reads the arguments that follow the program name against the grammar.
/// Gives the parsed command, or the text and exit code that answer help,
/// version and usage errors. No arguments at all answer with the help page
/// as a usage error.
[[nodiscard]] std::expected<Cli, ParserExit> parse_command_line(const ProgramSpec& program,
                                                                std::span<const std::string> args);

/// The same against the grammar of `velk`.
[[nodiscard]] std::expected<Cli, ParserExit> parse_command_line(std::span<const std::string> args);

}  // namespace velk
