/*
 * Drives a login from the terminal. It reads a user name and password, hands them to the client,
 * and then has the user choose an organisation from menus or by typed slug. Interactive runs then
 * offer a course download. offer_course_download fetches the organisation's courses and their
 * details and sorts them by title. It shows the titles behind a decline entry and passes the
 * chosen course's listing record to the CourseDownloader. Every step returns at its first error,
 * so nothing after a failed print, read or request runs.
 */
#include "app/commands/login.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "app/commands/course_selection.h"
#include "app/commands/organization.h"
#include "app/interactive/interactive_list.h"

namespace velk {

namespace {

// Always the first menu entry; a course whose title is exactly this text is treated as declining.
constexpr std::string_view kNothing = "Don't download anything";

}  // namespace

std::expected<void, CommandError> offer_course_download(CliClient& client, TerminalIo& io,
                                                        VelkConfig& config,
                                                        std::string_view organization_slug,
                                                        const CourseDownloader& download) {
  // Printed before the network requests, so the user sees progress while the lists load.
  if (auto printed = io.print_line("Fetching courses...", OutputStyle::Plain); !printed)
    return printed;
  auto courses = client.fetch_organization_courses(organization_slug);
  if (!courses) return std::unexpected(std::move(courses.error()));
  // Details are fetched for every listed course, and one failed fetch ends the offer with that
  // error.
  auto fetched = fetch_all_course_details(client, *courses);
  if (!fetched) return std::unexpected(std::move(fetched.error()));
  std::vector<CourseDetailsInner> details = std::move(*fetched);
  sort_course_details_by_title(details);

  std::vector<std::string> titles{std::string(kNothing)};
  for (const auto& detail : details) titles.push_back(detail.course.title);
  auto chosen = pick_course_title(titles);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Declining is returned as an error, so login_command fails instead of printing "Logged in".
  if (*chosen == kNothing) return std::unexpected(CommandError("No course downloaded."));

  // Matched by title: if two courses share a title, the first after sorting is used.
  auto detail = std::find_if(details.begin(), details.end(), [&](const CourseDetailsInner& d) {
    return d.course.title == *chosen;
  });
  if (detail == details.end())
    return std::unexpected(CommandError("No course matching the selected name was found"));
  // The course list is fetched again: the download needs the listing's record.
  auto listed = client.fetch_organization_courses(organization_slug);
  if (!listed) return std::unexpected(std::move(listed.error()));
  // The second listing is matched by name rather than title; a course gone between the two fetches
  // gives this error.
  auto course = std::find_if(listed->begin(), listed->end(),
                             [&](const Course& c) { return c.name == detail->course.name; });
  if (course == listed->end())
    return std::unexpected(CommandError("Could not find course with that name"));

  // The course goes into the config's projects directory, and the downloader's summary line is
  // printed in green.
  auto summary = download(config.get_projects_dir(), client, *course);
  if (!summary) return std::unexpected(std::move(summary.error()));
  return io.print_line(*summary, OutputStyle::Green);
}

std::expected<void, CommandError> login_command(TerminalIo& io, CliClient& client, bool interactive,
                                                VelkConfig& config,
                                                const CourseDownloader& download) {
  if (auto printed = io.print_text("Email / username: ", OutputStyle::Plain); !printed)
    return printed;
  auto line = io.read_line();
  if (!line) return std::unexpected(std::move(line.error()));
  // Trimmed first, so a name of only white space counts as empty.
  auto username = trim_unicode(*line);
  if (username.empty()) return std::unexpected(CommandError("Username cannot be empty!"));

  constexpr std::string_view kPasswordPrompt = "Password: ";
  std::expected<std::string, CommandError> raw_password;
  // Only the prompt and reading differ between the two branches; both results go through the same
  // error check and trimming.
  if (client.testmode()) {
    // Test mode is driven by scripts without a terminal, so its password is an ordinary line.
    if (auto printed = io.print_text(kPasswordPrompt, OutputStyle::Plain); !printed) return printed;
    raw_password = io.read_line();
  } else {
    raw_password = io.read_password(kPasswordPrompt);
  }
  if (!raw_password) return std::unexpected(std::move(raw_password.error()));
  // An empty password is not rejected here; it goes to send_login as it is.
  auto password = trim_unicode(*raw_password);

  auto confirmation = client.send_login(std::move(username), std::move(password), config);
  if (!confirmation) return std::unexpected(std::move(confirmation.error()));
  if (auto printed = io.print_line(*confirmation, OutputStyle::Green); !printed) return printed;

  // A failed organisation choice keeps its own error and adds context, so the login stored above
  // stays.
  auto organization = interactive ? choose_organization_interactively(io, client, config)
                                  : choose_organization_by_slug(io, client, config);
  if (!organization)
    return std::unexpected(std::move(organization.error()).context("Could not set organization"));
  // Test mode stops after the organisation, with no course offer and no "Logged in" line.
  if (client.testmode()) return {};

  if (interactive) {
    if (auto offered = offer_course_download(client, io, config, organization->slug, download);
        !offered)
      return offered;
  }
  return io.print_line("Logged in", OutputStyle::Green);
}

}  // namespace velk
