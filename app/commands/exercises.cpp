/*
 * Implements listing a course's exercises. The course comes from the argument or a menu and is
 * found by exact name. Its exercises are sorted by name, disabled or locked ones are dropped, and
 * each is printed with its completion state under deadline headers that appear only when the
 * deadline changes. Every line is sanitised before printing.
 */
#include "app/commands/exercises.h"

#include <algorithm>

#include "app/commands/course_selection.h"
#include "util/text.h"

namespace velk {

std::string_view completion_state(const CourseExercise& exercise) {
  std::size_t awarded = 0;
  // This counts the available points whose name appears among the awarded names; awarded names
  // that are not available are not counted.
  for (const auto& point : exercise.available_points)
    if (std::ranges::find(exercise.awarded_points, point.name) != exercise.awarded_points.end())
      ++awarded;
  // With no available points, 0 equals 0 and the exercise counts as Completed.
  if (awarded == exercise.available_points.size()) return "Completed";
  if (awarded > 0) return "Attempted";
  return "Not completed";
}

std::vector<std::string> exercise_listing_lines(std::vector<CourseExercise> exercises) {
  std::ranges::sort(exercises, {}, &CourseExercise::name);
  std::vector<std::string> lines;
  // Both start empty, so the first listed exercise always gets both headers, with "none" for an
  // absent deadline.
  std::string last_deadline;
  std::string last_soft_deadline;
  for (const auto& exercise : exercises) {
    if (exercise.disabled || !exercise.unlocked) continue;
    std::string deadline = exercise.deadline.value_or("none");
    // Example: deadlines A, A, B give "Deadline: A", the first two exercises, "Deadline: B" and
    // the third; soft-deadline headers change on their own.
    if (deadline != last_deadline) {
      lines.push_back("Deadline: " + deadline);
      last_deadline = std::move(deadline);
    }
    std::string soft_deadline = exercise.soft_deadline.value_or("none");
    if (soft_deadline != last_soft_deadline) {
      lines.push_back("Soft deadline: " + soft_deadline);
      last_soft_deadline = std::move(soft_deadline);
    }
    lines.push_back("  " + std::string(completion_state(exercise)) + ": " + exercise.name);
  }
  return lines;
}

std::expected<void, CommandError> exercises_command(TerminalIo& io, CliClient& client,
                                                    const std::optional<std::string>& course,
                                                    std::string_view slug) {
  std::string name;
  if (course) {
    name = *course;
  } else {
    auto chosen = choose_course(io, client, slug);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    name = std::move(*chosen);
  }
  auto found = find_course_by_name(client, name, slug);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found)
    return std::unexpected(CommandError("Could not find a course with name '" + name + "'"));
  auto exercises = client.fetch_course_exercises((*found)->id);
  if (!exercises) return std::unexpected(std::move(exercises.error()));
  std::vector<std::string> lines{"", "Course name: " + name};
  for (auto& line : exercise_listing_lines(std::move(*exercises))) lines.push_back(std::move(line));
  // Names and deadlines come from the server, the course name maybe from the menu.
  for (const auto& line : lines)
    if (auto printed = io.print_line(sanitize_terminal_text(line, false), OutputStyle::Plain);
        !printed)
      return printed;
  return {};
}

}  // namespace velk
