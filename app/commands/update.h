#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "util/io_error.h"
#include "velkit/velk_config.h"

namespace velk {

/// The hand-over file between a command and its elevated copy, kept in the
/// projects directory.
inline constexpr std::string_view kHandoverFileName = "temp.txt";

/// Updates the downloaded exercises of the projects directory (or of the
/// current directory); hands over to an elevated copy when a file cannot be created.
std::expected<void, CommandError> update_command(TerminalIo& io, CliClient& client, bool currentdir,
                                                 VelkConfig& config);

/// Updates the recorded exercises of `target`; in test mode nothing is
/// updated. "Exercises updated succesfully to " + the target.
std::expected<std::string, CommandError> update_exercises_in(std::string_view target,
                                                             CliClient& client);

/// The elevated copy's side: takes the target from the hand-over file,
/// updates it and waits for Enter.
std::expected<void, CommandError> elevatedupdate_command(TerminalIo& io, CliClient& client,
                                                         VelkConfig& config);

/// Writes "Press any enter to continue..." and waits for one byte of input.
std::expected<void, IoError> wait_for_enter_key();

/// Starts an argument vector without waiting for it.
using ElevatedStarter = std::function<std::expected<void, IoError>(std::span<const std::string>)>;

/// Whether the message of the error or of any of its causes holds "Failed to create file".
bool mentions_failed_file_creation(const CommandError& error);

/// Writes the hand-over text into `dir`, replacing an older file; only the
/// owner can read it.
std::expected<void, CommandError> write_handover(const std::filesystem::path& dir,
                                                 std::string_view text);
/// Reads the hand-over file of `dir` whole and deletes it at once.
std::expected<std::string, CommandError> take_handover(const std::filesystem::path& dir);

/// After `error`: when it mentions a file that could not be created, writes
/// `handover` and starts `subcommand` elevated (success); otherwise returns
/// `error`. A hand-over file that cannot be written prints `error` and
/// returns the write's failure; a start that fails prints `error`, removes
/// the hand-over file and returns "launch failure" over the system's error.
std::expected<void, CommandError> restart_elevated_after(
    TerminalIo& io, const std::filesystem::path& projects_dir, std::string_view handover,
    std::string_view subcommand, CommandError error, const ElevatedStarter& start);

}  // namespace velk
