#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/terminal/terminal.h"
#include "util/io_error.h"

namespace velk {

/// How a selection list ended.
struct ListOutcome {
  enum class Kind { Chosen, NoChoice, Interrupted };
  Kind kind = Kind::NoChoice;
  std::string choice;  // for Chosen
};

/// Shows the items full-screen under the title on the given terminal until
/// the user picks one (Enter), gives up (Esc) or presses Control+c
/// (Interrupted). The terminal is left as it was found on every path; on
/// the normal end a failure to restore it is returned.
[[nodiscard]] std::expected<ListOutcome, IoError> run_interactive_list(
    TerminalBackend& terminal, std::string_view title, std::span<const std::string> items);

/// `run_interactive_list` on the process's terminal: the chosen item, or
/// none after Esc. Control+c restores the terminal and ends the process
/// with exit code 0.
[[nodiscard]] std::expected<std::optional<std::string>, IoError> interactive_list(
    std::string_view title, std::span<const std::string> items);

}  // namespace velk
