#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/commands/test.h"
#include "app/terminal/terminal_io.h"
#include "client/submission_finished.h"
#include "velkit/velk_config.h"

namespace velk {

/// The one-line debug form of an error laid out one field per line, nested
/// values indented by four more spaces per level.
std::string pretty_debug(std::string_view debug);

/// What a finished assessment prints: whether all passed, the points, then
/// either the model solution or the failed tests with counts and pass bar.
std::vector<StyledLine> submission_result_lines(const SubmissionFinished& finished);

/// Prints `submission_result_lines`.
std::expected<void, CommandError> print_submission_result(TerminalIo& io,
                                                          const SubmissionFinished& finished);

/// Submits an exercise, follows its assessment and prints the result. A
/// failed wait is printed here and fails the run without another message.
std::expected<void, CommandError> submit_command(TerminalIo& io, CliClient& client,
                                                 const std::optional<std::string>& exercise,
                                                 const VelkConfig& config);

/// Sends an exercise with a typed message to the pastebin; the paste's
/// address is the progress bar's last line. A refused paste is printed here
/// and fails the run without another message.
std::expected<void, CommandError> paste_command(TerminalIo& io, CliClient& client,
                                                const std::optional<std::string>& exercise,
                                                const VelkConfig& config);

}  // namespace velk
