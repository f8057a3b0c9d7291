/*
 * Turns user input into a course name or an exercise directory. To choose a course, it fetches the
 * organisation's courses, then each course's details one request at a time, sorts them by
 * lower-cased title and shows the titles in a menu, mapping the picked title back to a course
 * name. An exercise directory comes from the argument, the current directory, or two menus over
 * the projects records. Each path is lexically normalised and then split into projects dir, course
 * and exercise.
 */
#include "app/commands/course_selection.h"

#include <algorithm>
#include <system_error>

#include "app/interactive/interactive_list.h"
#include "util/text.h"
#include "util/unicode_text.h"
#include "velkit/projects_config.h"

namespace velk {

namespace {

// The component as text; none when it is empty or not valid UTF-8.
std::optional<std::string> component_text(const std::filesystem::path& component) {
  // For a bare "ex" the course directory is empty, so its filename is empty and the location fails
  // with "could not get exercise name".
  std::string text = component.string();
  if (text.empty() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The path without "." components, doubled separators and a trailing
// separator: "course/./ex/" (shell completion writes the trailing "/") names
// the same directory as "course/ex", whose last two components are the
// exercise and its course. ".." is dropped with the component before it.
std::filesystem::path normal_exercise_path(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  // lexically_normal keeps a trailing separator as an empty filename, so "course/./ex/" becomes
  // "course/ex/" and its parent "course/ex" is taken. A root-only path such as "/" has no relative
  // path and is kept as it is.
  if (normal.filename().empty() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

std::string projects_dir_text(const std::filesystem::path& dir) {
  std::string text = dir.string();
  // A projects dir that is not valid UTF-8 is replaced by fixed text, so the error message built
  // from it stays valid UTF-8.
  return is_valid_utf8(text) ? text : std::string("invalid projects dir");
}

}  // namespace

std::expected<std::optional<Course>, CommandError> find_course_by_name(CliClient& client,
                                                                       std::string_view name,
                                                                       std::string_view slug) {
  auto courses = client.fetch_organization_courses(slug);
  if (!courses) return std::unexpected(std::move(courses.error()));
  // This is a linear scan with exact comparison, so of two courses with the same name the earlier
  // one in the fetched order is returned.
  for (auto& course : *courses)
    if (course.name == name) return std::optional<Course>(std::move(course));
  return std::optional<Course>();
}

std::expected<std::vector<CourseDetailsInner>, CommandError> fetch_all_course_details(
    CliClient& client, const std::vector<Course>& courses) {
  std::vector<CourseDetailsInner> details;
  details.reserve(courses.size());
  for (const Course& course : courses) {
    auto fetched = client.fetch_course_details(course.id);
    // The first failed request ends the collection, and the details fetched so far are dropped.
    if (!fetched) return std::unexpected(CommandError::from(fetched.error()));
    details.push_back(std::move(*fetched));
  }
  return details;
}

void sort_course_details_by_title(std::vector<CourseDetailsInner>& details) {
  // The sort is stable, so titles that are equal once lower-cased, such as "Java" and "JAVA", keep
  // their fetched order.
  std::ranges::stable_sort(details, [](const CourseDetailsInner& a, const CourseDetailsInner& b) {
    // Titles are not limited to ASCII: lower-casing only ASCII letters would
    // put every title that begins with a capital Ä before any with a small ä.
    return to_lower_full(a.course.title) < to_lower_full(b.course.title);
  });
}

std::expected<std::string, CommandError> pick_course_title(std::span<const std::string> titles) {
  // The menu yields an error, no choice, or the chosen text; an empty text is treated as a title
  // that matches no course.
  auto chosen = interactive_list("Select your course:", titles);
  if (!chosen) return std::unexpected(CommandError::from(chosen.error()));
  if (!*chosen) return std::unexpected(CommandError("Didn't select any course"));
  if ((*chosen)->empty())
    return std::unexpected(CommandError("Could not find a course by the given title"));
  return std::move(**chosen);
}

std::expected<std::string, CommandError> choose_course(TerminalIo& io, CliClient& client,
                                                       std::string_view slug) {
  if (auto printed = io.print_line("Fetching courses...", OutputStyle::Plain); !printed)
    return std::unexpected(std::move(printed.error()));
  auto courses = client.fetch_organization_courses(slug);
  // The fetch error becomes the cause, rendered as "Could not list courses.: " followed by the
  // fetch message.
  if (!courses) return std::unexpected(courses.error().context("Could not list courses."));
  auto details = fetch_all_course_details(client, *courses);
  if (!details) return std::unexpected(std::move(details.error()));
  sort_course_details_by_title(*details);
  std::vector<std::string> titles;
  titles.reserve(details->size());
  for (const auto& detail : *details) titles.push_back(detail.course.title);
  auto title = pick_course_title(titles);
  if (!title) return std::unexpected(std::move(title.error()));
  // The first detail with the picked title supplies the name, so repeated titles all resolve to
  // the first of them in sorted order.
  for (const auto& detail : *details)
    if (detail.course.title == *title) return detail.course.name;
  // This is reached only when the menu returns a text that is none of the titles offered.
  return std::unexpected(CommandError("No course with the selected name was found"));
}

std::expected<ExerciseLocation, CommandError> exercise_location_from_path(
    const std::filesystem::path& given) {
  const CommandError no_name("could not get exercise name");
  // Example: "work/java/ex1/" normalises to "work/java/ex1", giving exercise "ex1", course "java"
  // and projects dir "work"; for "java/ex1" the projects dir comes out empty and is replaced by
  // "." below.
  const std::filesystem::path path = normal_exercise_path(given);
  auto exercise = component_text(path.filename());
  if (!exercise) return std::unexpected(no_name);
  std::filesystem::path course_dir = path.parent_path();
  auto course = component_text(course_dir.filename());
  if (!course) return std::unexpected(no_name);
  // "course/ex" lies in the current directory; an empty path would name no
  // directory at all to the projects records.
  std::filesystem::path projects_dir = course_dir.parent_path();
  if (projects_dir.empty()) projects_dir = ".";
  return ExerciseLocation{std::move(projects_dir), std::move(*course), std::move(*exercise)};
}

std::expected<bool, CommandError> is_recorded_exercise_dir(const std::filesystem::path& path) {
  auto location = exercise_location_from_path(path);
  if (!location) return std::unexpected(std::move(location.error()));
  auto records = load_projects_config(location->projects_dir);
  if (!records)
    return std::unexpected(CommandError::from(records.error())
                               .context("Failed to load projects config from directory '" +
                                        display_path(location->projects_dir) + "'"));
  // A course that is present in the records counts even when the exercise directory itself is not
  // recorded under it.
  return records->courses.contains(location->course_name);
}

std::expected<std::filesystem::path, CommandError> exercise_path_from_arg(
    const std::optional<std::string>& exercise, const VelkConfig& config) {
  if (exercise) {
    // The argument is normalised here as well, so the path returned has no "." parts and no
    // trailing separator, matching the one that was checked.
    std::filesystem::path path = normal_exercise_path(*exercise);
    auto recorded = is_recorded_exercise_dir(path);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    if (!*recorded) return std::unexpected(CommandError("Invalid exercise path given"));
    return path;
  }
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  // If the current directory cannot be read or checked, or is not a recorded exercise, the code
  // falls through to the menus instead of failing.
  if (!error) {
    auto recorded = is_recorded_exercise_dir(current);
    if (recorded && *recorded) return current;
  }
  return choose_exercise_from_projects_dir(config);
}

std::expected<std::filesystem::path, CommandError> choose_exercise_from_projects_dir(
    const VelkConfig& config) {
  const std::filesystem::path& projects_dir = config.get_projects_dir();
  auto records = load_projects_config(projects_dir);
  // Only the load error's message is kept here, quoted inside the new message rather than chained
  // as a cause.
  if (!records)
    return std::unexpected(CommandError("Could not load info about projects due to '" +
                                        records.error().message() + "'"));
  std::vector<std::string> course_names;
  course_names.reserve(records->courses.size());
  for (const auto& [name, record] : records->courses) course_names.push_back(name);
  // Course names are shown sorted in byte order; exercise names below keep the iteration order of
  // the record.
  std::ranges::sort(course_names);
  if (course_names.empty())
    return std::unexpected(CommandError(
        "No courses found from current or project directory. Project directory set to " +
        projects_dir_text(projects_dir)));
  auto course = interactive_list("First select course: ", course_names);
  if (!course) return std::unexpected(CommandError::from(course.error()));
  if (!*course) return std::unexpected(CommandError("Didn't select any course"));
  // The picked name is looked up again, and this fails if the menu returned a text that is not a
  // recorded course.
  auto record = records->courses.find(**course);
  if (record == records->courses.end())
    return std::unexpected(CommandError("Failed to find selected course"));
  std::vector<std::string> exercise_names;
  for (const auto& [name, entry] : record->second.exercises) exercise_names.push_back(name);
  if (exercise_names.empty())
    return std::unexpected(
        CommandError("No exercises found from chosen course folder. Project directory set to " +
                     projects_dir_text(projects_dir)));
  auto exercise = interactive_list("Select exercise: ", exercise_names);
  if (!exercise) return std::unexpected(CommandError::from(exercise.error()));
  if (!*exercise) return std::unexpected(CommandError("Didn't select any exercise"));
  // The result joins the configured projects dir with the picked names and is not normalised.
  return projects_dir / **course / **exercise;
}

}  // namespace velk
