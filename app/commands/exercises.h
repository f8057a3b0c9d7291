#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "client/course_exercise.h"

namespace velk {

/// "Completed" when every available point is awarded (or there are none),
/// "Attempted" when some are, "Not completed" when none is.
std::string_view completion_state(const CourseExercise& exercise);

/// The lines of a course's exercise listing after the course-name line:
/// exercises by name, disabled and locked ones left out, each under its
/// deadline headers, which are repeated only when their value changes.
std::vector<std::string> exercise_listing_lines(std::vector<CourseExercise> exercises);

/// Lists a course's exercises with their deadlines and completion state; the
/// course comes from the argument or from a menu.
std::expected<void, CommandError> exercises_command(TerminalIo& io, CliClient& client,
                                                    const std::optional<std::string>& course,
                                                    std::string_view slug);

}  // namespace velk
