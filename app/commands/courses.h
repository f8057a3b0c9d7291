#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "client/course.h"

namespace velk {

/// The lines of the course listing: an empty line, then the names in
/// ascending byte order.
std::vector<std::string> course_listing_lines(std::vector<Course> courses);

/// Prints the names of the organisation's courses.
std::expected<void, CommandError> courses_command(TerminalIo& io, CliClient& client,
                                                  std::string_view slug);

}  // namespace velk
