/*
 * Implements downloading one course's exercises. download_command resolves the course from the
 * argument or a menu, picks the target directory, refuses a target that is not UTF-8, and calls
 * download_with_progress. That function fetches the exercise list, keeps the enabled and unlocked
 * ids, and runs the library download under a progress bar, skipping the download in test mode. On
 * failure the target and course name go as "target;name" to restart_elevated_after;
 * elevateddownload_command later reads that hand-over, repeats the download and waits for Enter.
 */
#include "app/commands/download.h"

#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/commands/course_selection.h"
#include "app/commands/update.h"
#include "app/platform/elevation.h"
#include "app/progress_reporting.h"
#include "app/progress_style.h"
#include "util/io_error.h"
#include "util/text.h"

namespace velk {

namespace {

CommandError no_such_course() { return CommandError("Could not find course with that name"); }

}  // namespace

std::vector<std::uint32_t> downloadable_exercise_ids(std::span<const CourseExercise> exercises) {
  std::vector<std::uint32_t> ids;
  for (const auto& exercise : exercises)
    if (!exercise.disabled && exercise.unlocked) ids.push_back(exercise.id);
  return ids;
}

std::expected<std::string, CommandError> describe_download_outcome(
    const DownloadOutcome& outcome, const std::filesystem::path& target, bool testmode) {
  // In test mode nothing is written, so success is reported without a path.
  if (std::holds_alternative<AllDownloaded>(outcome)) {
    if (testmode) return std::string("Download was successful!");
    return "Exercises downloaded successfully to " + target.string();
  }
  const auto& failed = std::get<SomeFailed>(outcome);
  std::string report;
  // Example: a failure of "ex1" with messages "m1" and "m2" adds "\nFailed to download exercise:
  // 'ex1'", then "\n    with message: 'm1'" and "\n    with message: 'm2'".
  for (const auto& failure : failed.failed) {
    report += "\nFailed to download exercise: '" + failure.exercise.exercise_name + "'";
    for (const auto& message : failure.messages)
      report += "\n    with message: '" + message + "'";
  }
  // The path line is added only when at least one exercise was downloaded, so a total failure
  // names no directory.
  if (!failed.downloaded.empty()) report += "\n\nSuccessful downloads saved to " + target.string();
  // A partial failure is returned as an error whose message is the whole report, starting with a
  // line break.
  return std::unexpected(CommandError(std::move(report)));
}

std::expected<std::string, CommandError> download_with_progress(const std::filesystem::path& target,
                                                                CliClient& client,
                                                                const Course& course) {
  auto exercises = client.fetch_course_exercises(course.id);
  if (!exercises) return std::unexpected(std::move(exercises.error()));
  const auto ids = downloadable_exercise_ids(*exercises);
  // The wrapper keeps no title outside test mode; the name then says which course.
  if (ids.empty())
    return std::unexpected(CommandError("No valid exercises found for course '" +
                                        (course.title.empty() ? course.name : course.title) + "'"));

  // Test mode keeps this value, so once the exercise list is fetched it always reports success.
  DownloadOutcome outcome = AllDownloaded{};
  ProgressBarState bar(default_progress_style(), 1, client.testmode());
  if (!client.testmode()) {
    // The library keeps its lock file in the target, which may not exist yet.
    std::error_code failure;
    // create_directories with an error code reports no error when the directory already exists.
    std::filesystem::create_directories(target, failure);
    if (failure) return std::unexpected(CommandError::from(IoError::from_errno(failure.value())));
  }
  start_progress_bar(bar);
  if (!client.testmode()) {
    auto downloaded = download_or_update_course_exercises(client.client(), target, ids, true);
    if (!downloaded) {
      // On failure the bar is finished, not joined, before the error is returned.
      finish_progress_bar(bar);
      return std::unexpected(CommandError::from(downloaded.error()));
    }
    outcome = std::move(*downloaded);
  }
  join_progress_bar(bar);
  return describe_download_outcome(outcome, target, client.testmode());
}

std::expected<void, CommandError> download_command(TerminalIo& io, CliClient& client,
                                                   const std::optional<std::string>& course_name,
                                                   bool currentdir, VelkConfig& config,
                                                   std::string_view organization) {
  std::string name;
  if (course_name) {
    name = *course_name;
  } else {
    auto chosen = choose_course(io, client, organization);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    name = std::move(*chosen);
  }
  // A name picked from the menu is looked up here too, which fetches the organisation's courses a
  // second time.
  auto course = find_course_by_name(client, name, organization);
  if (!course) return std::unexpected(std::move(course.error()));
  if (!*course) return std::unexpected(no_such_course());

  std::filesystem::path target;
  if (currentdir) {
    std::error_code failure;
    target = std::filesystem::current_path(failure);
    if (failure) return std::unexpected(CommandError::from(IoError::from_errno(failure.value())));
  } else {
    target = config.get_projects_dir();
  }
  // The elevated restart after a failed download hands the target over as
  // UTF-8 text, which this path cannot be: refused before anything is
  // downloaded.
  if (!is_valid_utf8(target.native()))
    return std::unexpected(CommandError(
        fmt::format("Cannot download to {}: the path is not valid UTF-8", display_path(target))));

  auto downloaded = download_with_progress(target, client, **course);
  // Every download failure is passed to restart_elevated_after, with the projects dir as the
  // hand-over location, the text "target;name", the subcommand "elevateddownload" and the error;
  // whatever it returns is the command's result.
  if (!downloaded)
    return restart_elevated_after(io, config.get_projects_dir(),
                                  target.native() + ";" + (*course)->name, "elevateddownload",
                                  std::move(downloaded.error()), start_elevated);
  // The summary is printed in green after a blank line and followed by an empty line.
  if (auto printed = io.print_text("\n" + *downloaded, OutputStyle::Green); !printed)
    return printed;
  return io.print_line("", OutputStyle::Plain);
}

std::expected<void, CommandError> elevateddownload_command(TerminalIo& io, CliClient& client,
                                                           VelkConfig& config,
                                                           std::string_view organization) {
  // The hand-over is read from the configured projects dir, where download_command stored it, even
  // when the target was the current directory.
  auto handover = take_handover(config.get_projects_dir());
  if (!handover) return std::unexpected(std::move(handover.error()));
  const auto split = handover->find(';');
  // Example: "/w/projects;java" gives target "/w/projects" and name "java"; a further ';' after
  // the name ends it.
  if (split == std::string::npos)
    return std::unexpected(CommandError("The hand-over file names no course"));
  const std::string target = handover->substr(0, split);
  std::string rest = handover->substr(split + 1);
  const std::string name = rest.substr(0, rest.find(';'));

  auto course = find_course_by_name(client, name, organization);
  if (!course) return std::unexpected(std::move(course.error()));
  if (!*course) return std::unexpected(no_such_course());

  if (auto printed = io.print_line("", OutputStyle::Plain); !printed) return printed;
  auto downloaded = download_with_progress(std::filesystem::path(target), client, **course);
  if (!downloaded) return std::unexpected(std::move(downloaded.error()));
  if (auto printed = io.print_line(*downloaded, OutputStyle::Green); !printed) return printed;
  // The command returns only after Enter is read; a failure to read becomes its error.
  if (auto waited = wait_for_enter_key(); !waited)
    return std::unexpected(CommandError::from(waited.error()));
  return {};
}

}  // namespace velk
