/*
 * Submits an exercise for assessment, or sends it to the pastebin, with progress shown on a bar.
 * Both commands resolve the exercise from the argument and config, then start a progress bar and
 * make the client request. On failure they end the bar with finish_progress_bar before printing;
 * on success they join it. submit_command then waits for the server's assessment and prints it
 * through submission_result_lines. A failed wait is laid out with pretty_debug. Failures printed
 * here return CommandError::reported_already, so the run fails without a second message.
 */
#include "app/commands/submit.h"

#include <fmt/format.h>

#include "app/commands/course_selection.h"
#include "app/progress_reporting.h"
#include "client/url.h"
#include "util/invariant.h"
#include "util/text.h"

namespace velk {

namespace {

// Each line is sanitized before printing, and the first failed print ends the loop with its error.
std::expected<void, CommandError> print_lines(TerminalIo& io,
                                              const std::vector<StyledLine>& lines) {
  for (const auto& line : lines)
    if (auto printed = io.print_line(sanitize_terminal_text(line.text, true), line.style); !printed)
      return printed;
  return {};
}

// Every line of the message indented by eight spaces.
std::string indented_message(std::string_view message) {
  // Starting with the indent covers the first line as well: "a\nb" becomes "        a\n        b".
  std::string out = "        ";
  for (char c : message) {
    out += c;
    if (c == '\n') out += "        ";
  }
  return out;
}

std::expected<ExerciseLocation, CommandError> locate_exercise(
    const std::optional<std::string>& exercise, const VelkConfig& config) {
  auto path = exercise_path_from_arg(exercise, config);
  if (!path) return std::unexpected(std::move(path.error()).context("Error finding exercise"));
  return exercise_location_from_path(*path);
}

}  // namespace

// Walks the text once and tracks nesting depth. Opening brackets and ", " start a new line, and
// each closing bracket gets a trailing comma and its own line. Example: "A(1)" becomes "A(\n
// 1,\n)".
std::string pretty_debug(std::string_view debug) {
  std::string out;
  std::size_t depth = 0;
  bool in_string = false;
  const auto new_line = [&] { out += '\n' + std::string(4 * depth, ' '); };
  for (std::size_t i = 0; i < debug.size(); ++i) {
    const char c = debug[i];
    const char next = i + 1 < debug.size() ? debug[i + 1] : '\0';
    // Inside a string everything is copied. A backslash copies the next character with it, so an
    // escaped quote does not end the string.
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < debug.size()) {
        out += next;
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
    } else if ((c == '(' && next == ')') || (c == '{' && next == '}')) {
      out += c;
      out += next;
      ++i;
    } else if (c == '{' || c == '(') {
      out += c;
      ++depth;
      new_line();
      // The space that follows "{" in the debug form is skipped, as the new line replaces it.
      if (c == '{' && next == ' ') ++i;
    } else if (c == ',' && next == ' ') {
      out += ',';
      new_line();
      ++i;
    } else if ((c == ' ' && next == '}') || c == ')') {
      out += ',';
      if (depth > 0) --depth;
      new_line();
      out += c == ')' ? ')' : '}';
      if (c == ' ') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<StyledLine> submission_result_lines(const SubmissionFinished& finished) {
  using enum OutputStyle;
  std::vector<StyledLine> lines;
  // A missing all_tests_passed counts as not passed, so the failure details below are shown.
  const bool all_passed = finished.all_tests_passed.value_or(false);
  if (all_passed) lines.push_back({"All tests passed on server!", Green});
  if (!finished.points.empty())
    lines.push_back(
        {fmt::format("Points permanently awarded: [{}]", fmt::join(finished.points, ", ")), Plain});
  else
    lines.push_back({"No new points awarded.", Plain});
  // When every test passed, the result ends with the model solution; errors and test cases are not
  // shown.
  if (all_passed) {
    if (finished.solution_url)
      lines.push_back({"Model solution: " + *finished.solution_url, Plain});
    return lines;
  }
  if (finished.error) lines.push_back({"Error: " + *finished.error, Red});
  // Without test cases there are no counts and no pass bar, only the points line and any error.
  if (!finished.test_cases) return lines;
  std::uint64_t passed = 0;
  std::uint64_t total = 0;
  for (const auto& test : *finished.test_cases) {
    ++total;
    if (test.successful) {
      ++passed;
      continue;
    }
    lines.push_back({"Failed: " + test.name, Red});
    if (test.message) lines.push_back({indented_message(*test.message), Plain});
    lines.push_back({"", Plain});
  }
  // The leading newline puts a blank line between the failed tests and the counts.
  lines.push_back({fmt::format("\nTest results: {}/{} tests passed", passed, total), Plain});
  lines.push_back({format_pass_bar(passed, total, 64), Plain});
  return lines;
}

std::expected<void, CommandError> print_submission_result(TerminalIo& io,
                                                          const SubmissionFinished& finished) {
  return print_lines(io, submission_result_lines(finished));
}

std::expected<void, CommandError> submit_command(TerminalIo& io, CliClient& client,
                                                 const std::optional<std::string>& exercise,
                                                 const VelkConfig& config) {
  // A locale that fails to parse is treated as a broken invariant rather than a command error.
  auto locale = Language::from_639_3("fin");
  if (!locale) invariant_failed("The locale should always be valid.");
  auto location = locate_exercise(exercise, config);
  if (!location) return std::unexpected(std::move(location.error()));
  if (auto printed = io.print_text("\n\n", OutputStyle::Plain); !printed) return printed;

  ProgressBarState bar(default_progress_style(), 2, client.testmode());
  start_progress_bar(bar);
  auto submission = client.send_submission(location->projects_dir, location->course_name,
                                           location->exercise_name, locale);
  if (!submission) {
    finish_progress_bar(bar);
    return std::unexpected(
        CommandError::from(submission.error()).context("Error during submission"));
  }
  // Printed above the bar, so the address stays visible while the bar keeps updating.
  print_above_progress_bar(bar,
                           "You can view your submission at: " + submission->show_submission_url);
  auto address = Url::parse(submission->submission_url);
  if (!address) return std::unexpected(CommandError::from(address.error()));
  auto finished = client.wait_for_submission(*address);
  if (!finished) {
    finish_progress_bar(bar);
    const std::string text = fmt::format(
        "Failed while waiting for server to process submission.\n You can still check your "
        "submission manually here: {}.",
        submission->show_submission_url);
    if (auto printed = io.print_line(sanitize_terminal_text(text, true), OutputStyle::Plain);
        !printed)
      return printed;
    // The error's one-line debug form is spread over several lines by pretty_debug before
    // sanitizing.
    const std::string message = "Error message: " + pretty_debug(finished.error().debug());
    if (auto printed = io.print_line(sanitize_terminal_text(message, true), OutputStyle::Plain);
        !printed)
      return printed;
    // Printed above; the run still fails.
    return std::unexpected(CommandError::reported_already());
  }
  // The bar is joined before the result is printed, so the result lines appear below it.
  join_progress_bar(bar);
  return print_submission_result(io, *finished);
}

std::expected<void, CommandError> paste_command(TerminalIo& io, CliClient& client,
                                                const std::optional<std::string>& exercise,
                                                const VelkConfig& config) {
  auto location = locate_exercise(exercise, config);
  if (!location) return std::unexpected(std::move(location.error()));
  if (auto printed = io.print_line("Write a paste message, enter sends it:", OutputStyle::Plain);
      !printed)
    return printed;
  auto message = io.read_line();
  if (!message) return std::unexpected(std::move(message.error()));
  if (auto printed = io.print_line("", OutputStyle::Plain); !printed) return printed;

  ProgressBarState bar(default_progress_style(), 1, client.testmode());
  start_progress_bar(bar);
  auto paste =
      client.send_paste(location->projects_dir, location->course_name, location->exercise_name,
                        std::move(*message), Language::from_639_3("eng"));
  if (!paste) {
    finish_progress_bar(bar);
    if (auto printed = io.print_line(sanitize_terminal_text("Error: " + paste.error() + " ", true),
                                     OutputStyle::Red);
        !printed)
      return printed;
    // Printed above; the run still fails.
    return std::unexpected(CommandError::reported_already());
  }
  join_progress_bar(bar);
  return {};
}

}  // namespace velk
