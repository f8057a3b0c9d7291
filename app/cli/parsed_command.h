#pragma once

#include <optional>
#include <string>
#include <variant>

namespace velk {

/// The shells `generate-completions` writes a script for, as typed.
enum class CompletionShell { Bash, Zsh, Powershell };

/// The arguments of each subcommand, one record per subcommand, named after it.
namespace cli {

struct Courses {
  bool operator==(const Courses&) const = default;
};
struct Download {
  std::optional<std::string> course;
  bool currentdir = false;
  bool operator==(const Download&) const = default;
};
struct Exercises {
  std::optional<std::string> course;
  bool operator==(const Exercises&) const = default;
};
struct Login {
  bool non_interactive = false;
  bool operator==(const Login&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct Organization {
  bool non_interactive = false;
  bool operator==(const Organization&) const = default;
};
struct Paste {
  std::optional<std::string> exercise;
  bool operator==(const Paste&) const = default;
};
struct Submit {
  std::optional<std::string> exercise;
  bool operator==(const Submit&) const = default;
};
struct Test {
  std::optional<std::string> exercise;
  bool operator==(const Test&) const = default;
};
struct Update {
  bool currentdir = false;
  bool operator==(const Update&) const = default;
};
struct Fetchupdate {
  bool operator==(const Fetchupdate&) const = default;
};
struct Cleartemp {
  bool operator==(const Cleartemp&) const = default;
};
struct Elevateddownload {
  bool operator==(const Elevateddownload&) const = default;
};
struct Elevatedupdate {
  bool operator==(const Elevatedupdate&) const = default;
};
struct GenerateCompletions {
  CompletionShell shell = CompletionShell::Bash;
  bool operator==(const GenerateCompletions&) const = default;
};

}  // namespace cli

/// One subcommand with its arguments; the alternatives keep the order of the
/// command table (and of the help's command list).
using CliCommand =
    std::variant<cli::Courses, cli::Download, cli::Exercises, cli::Login, cli::Logout,
                 cli::Organization, cli::Paste, cli::Submit, cli::Test, cli::Update,
                 cli::Fetchupdate, cli::Cleartemp, cli::Elevateddownload, cli::Elevatedupdate,
                 cli::GenerateCompletions>;

/// A parsed command line: the subcommand and the root switches.
struct Cli {
  CliCommand command;
  bool no_update = false;
  bool force_update = false;
  bool testmode = false;
  bool operator==(const Cli&) const = default;
};

}  // namespace velk
