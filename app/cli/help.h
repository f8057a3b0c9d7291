#pragma once

#include <string>
#include <string_view>

#include "app/cli/command_table.h"

namespace velk {

/// "velk 1.1.2" and a newline.
[[nodiscard]] std::string render_version(const ProgramSpec& program);

/// The usage line of the root command (`command` null) or of a subcommand,
/// without the "Usage: " in front.
[[nodiscard]] std::string render_usage(const ProgramSpec& program, const CommandSpec* command);

/// The help page of the root command (`command` null) or of a subcommand;
/// hidden switches and subcommands are left out.
[[nodiscard]] std::string render_help(const ProgramSpec& program, const CommandSpec* command);

/// A usage error: "error: " and the message, the tip when there is one, the
/// usage line of the command where parsing stopped and where to get help.
[[nodiscard]] std::string render_usage_error(const ProgramSpec& program, const CommandSpec* command,
                                             std::string_view message, std::string_view tip);

/// How an argument is named in help and errors: "-c, --course <course name>"
/// style for the help's left column.
[[nodiscard]] std::string help_column(const ArgSpec& arg);

/// How an argument is named in one-line messages: "--course" ("-c" when it
/// has no long name), "<SHELL>" or "[COURSE]" for positionals.
[[nodiscard]] std::string arg_display(const ArgSpec& arg);

/// A switch with its value: "--course <course name>".
[[nodiscard]] std::string arg_display_with_value(const ArgSpec& arg);

}  // namespace velk
