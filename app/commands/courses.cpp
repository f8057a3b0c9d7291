/*
 * Lists the organisation's course names. The names are sorted in byte order, each is passed
 * through sanitize_terminal_text, and they are printed one per line after a leading empty line;
 * the first print failure ends the command.
 */
#include "app/commands/courses.h"

#include <algorithm>

#include "util/text.h"

namespace velk {

std::vector<std::string> course_listing_lines(std::vector<Course> courses) {
  std::ranges::sort(courses, {}, &Course::name);
  std::vector<std::string> lines{""};
  // The names come from the server, so they are sanitised before they reach the terminal.
  for (const auto& course : courses) lines.push_back(sanitize_terminal_text(course.name, false));
  return lines;
}

std::expected<void, CommandError> courses_command(TerminalIo& io, CliClient& client,
                                                  std::string_view slug) {
  auto courses = client.fetch_organization_courses(slug);
  if (!courses) return std::unexpected(std::move(courses.error()));
  for (const auto& line : course_listing_lines(std::move(*courses)))
    if (auto printed = io.print_line(line, OutputStyle::Plain); !printed) return printed;
  return {};
}

}  // namespace velk
