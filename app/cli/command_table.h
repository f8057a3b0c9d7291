#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cli/parsed_command.h"

namespace velk {

/// How an argument is given on the command line.
enum class ArgKind {
  Flag,        // a switch without a value
  Option,      // a switch followed by its value
  Positional,  // a bare word, in the order of the table
  Help,        // prints the help of its command
  Version,     // prints the program's version
};

/// What kind of value an argument takes, for the completion scripts.
enum class ValueHint {
  Text,     // free text: nothing to offer
  DirPath,  // a directory
};

/// One argument of a command: the single description that parsing, help
/// and the completion scripts all read.
struct ArgSpec {
  std::string_view field = {};  // name of the parsed field
  ArgKind kind = ArgKind::Flag;
  std::string_view long_name = {};  // without "--"; empty when there is none
  char short_name = '\0';           // '\0' when there is none
  std::string_view value_name = {};
  std::string_view help = {};  // empty when there is none
  bool hidden = false;
  bool required = false;
  std::span<const std::string_view> choices = {};  // empty: any text
  ValueHint value_hint = ValueHint::Text;
};

/// The values one command line gave to a command, by field name.
class ArgValues {
 public:
  void set_flag(std::string_view field) { flags_.emplace_back(field); }
  void set_text(std::string_view field, std::string value) {
    texts_.emplace_back(field, std::move(value));
  }
  [[nodiscard]] bool flag(std::string_view field) const;
  [[nodiscard]] std::optional<std::string> text(std::string_view field) const;
  /// Whether the argument was given at all, as a flag or with a value.
  [[nodiscard]] bool has(std::string_view field) const;

 private:
  std::vector<std::string_view> flags_;
  std::vector<std::pair<std::string_view, std::string>> texts_;
};

/// What a subcommand is for the parser.
enum class CommandRole {
  Run,   // becomes a `CliCommand`
  Help,  // the parser's own `help` subcommand
};

struct CommandSpec {
  std::string_view name = {};
  std::string_view about = {};
  bool hidden = false;
  std::span<const ArgSpec> args = {};
  std::string_view usage = {};  // replaces the generated usage line when not empty
  CommandRole role = CommandRole::Run;
  /// Builds the parsed command from the values; only for `CommandRole::Run`.
  CliCommand (*build)(const ArgValues&) = nullptr;
};

/// The whole grammar: the root command, its switches and its subcommands.
struct ProgramSpec {
  std::string_view name = {};
  std::string_view version = {};
  std::string_view about = {};
  std::span<const ArgSpec> switches = {};
  std::span<const CommandSpec> commands = {};
};

/// The grammar of `velk`.
[[nodiscard]] const ProgramSpec& velk_program();

/// The subcommand's name as typed ("generate-completions").
[[nodiscard]] std::string_view command_name(const CliCommand& command);

/// The command of that exact name (hidden ones included), or nullptr.
[[nodiscard]] const CommandSpec* find_command(const ProgramSpec& program, std::string_view name);

/// The argument of a command with that long name or short letter, or nullptr.
[[nodiscard]] const ArgSpec* find_long(std::span<const ArgSpec> args, std::string_view name);
[[nodiscard]] const ArgSpec* find_short(std::span<const ArgSpec> args, char name);

/// The positional arguments of a command, in order.
[[nodiscard]] std::vector<const ArgSpec*> positionals(std::span<const ArgSpec> args);

}  // namespace velk
