#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "client/course.h"
#include "client/course_exercise.h"
#include "velkit/course_download.h"
#include "velkit/velk_config.h"

namespace velk {

/// Downloads every downloadable exercise of one course (named or chosen from
/// a menu) into the projects directory or the current directory; hands over
/// to an elevated copy when a file cannot be created.
std::expected<void, CommandError> download_command(TerminalIo& io, CliClient& client,
                                                   const std::optional<std::string>& course_name,
                                                   bool currentdir, VelkConfig& config,
                                                   std::string_view organization);

/// Downloads the course's open exercises into `target` under a progress bar;
/// the summary line, or the failure report of the exercises that failed.
std::expected<std::string, CommandError> download_with_progress(const std::filesystem::path& target,
                                                                CliClient& client,
                                                                const Course& course);

/// The elevated copy's side: takes target and course from the hand-over
/// file, downloads and waits for Enter.
std::expected<void, CommandError> elevateddownload_command(TerminalIo& io, CliClient& client,
                                                           VelkConfig& config,
                                                           std::string_view organization);

/// The ids, in list order, of the exercises that are enabled and unlocked.
std::vector<std::uint32_t> downloadable_exercise_ids(std::span<const CourseExercise> exercises);

/// The user's text for a download outcome: the summary on success, the
/// report of the failed exercises otherwise.
std::expected<std::string, CommandError> describe_download_outcome(
    const DownloadOutcome& outcome, const std::filesystem::path& target, bool testmode);

}  // namespace velk
