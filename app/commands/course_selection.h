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
#include "velkit/velk_config.h"

namespace velk {

/// Where an exercise directory sits: <projects dir>/<course>/<exercise>.
struct ExerciseLocation {
  std::filesystem::path projects_dir;
  std::string course_name;
  std::string exercise_name;

  friend bool operator==(const ExerciseLocation&, const ExerciseLocation&) = default;
};

/// The first course of the organisation whose name is exactly `name`
/// (letter case and spaces count); none when no course matches.
std::expected<std::optional<Course>, CommandError> find_course_by_name(CliClient& client,
                                                                       std::string_view name,
                                                                       std::string_view slug);

/// The name of the course the user picks from a menu of the organisation's
/// course titles.
std::expected<std::string, CommandError> choose_course(TerminalIo& io, CliClient& client,
                                                       std::string_view slug);

/// The title the user picks from the menu "Select your course:".
std::expected<std::string, CommandError> pick_course_title(std::span<const std::string> titles);

/// The details of every course, in list order, one request at a time; the
/// first failure stops the collection.
std::expected<std::vector<CourseDetailsInner>, CommandError> fetch_all_course_details(
    CliClient& client, const std::vector<Course>& courses);

/// Sorts the details by title, letter case ignored, keeping the order of
/// equal titles.
void sort_course_details_by_title(std::vector<CourseDetailsInner>& details);

/// The exercise directory a local command works on: the argument when given
/// (it must be an exercise of a recorded course; it comes back lexically
/// normalised, without a trailing separator), else the current directory
/// when it is one, else the user's pick from the recorded courses.
std::expected<std::filesystem::path, CommandError> exercise_path_from_arg(
    const std::optional<std::string>& exercise, const VelkConfig& config);

/// Splits an exercise directory path, lexically normalised, into projects
/// dir, course and exercise.
std::expected<ExerciseLocation, CommandError> exercise_location_from_path(
    const std::filesystem::path& path);

/// Whether the path's course directory is recorded in its projects directory
/// (the exercise itself is not looked up).
std::expected<bool, CommandError> is_recorded_exercise_dir(const std::filesystem::path& path);

/// The exercise directory the user picks from the menus of the recorded
/// courses and their exercises.
std::expected<std::filesystem::path, CommandError> choose_exercise_from_projects_dir(
    const VelkConfig& config);

}  // namespace velk
