#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "client/course.h"
#include "velkit/velk_config.h"

namespace velk {

/// Downloads a course into a target directory and returns the summary line.
using CourseDownloader = std::function<std::expected<std::string, CommandError>(
    const std::filesystem::path& target, CliClient& client, const Course& course)>;

/// Offers the organisation's courses (or nothing) after an interactive login
/// and downloads the chosen one into the projects directory.
std::expected<void, CommandError> offer_course_download(CliClient& client, TerminalIo& io,
                                                        VelkConfig& config,
                                                        std::string_view organization_slug,
                                                        const CourseDownloader& download);

/// Asks for the user name and password, stores the login, then has the user
/// choose an organisation; the interactive form also offers a course download.
std::expected<void, CommandError> login_command(TerminalIo& io, CliClient& client, bool interactive,
                                                VelkConfig& config,
                                                const CourseDownloader& download);

}  // namespace velk
