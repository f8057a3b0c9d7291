/*
 * Picks the course service's address, builds the client and runs the parsed subcommand. The
 * address comes from `VELKIT_VELK_ROOT_URL` or the built-in default. `dispatch_command` makes an
 * authorised client, wraps it with the test-mode flag in a `CliClient` and visits the command
 * variant with `Dispatcher`. Each overload of `Dispatcher` first checks its preconditions: a
 * stored login, none, or a chosen organisation. It does so through `passes` or by calling the
 * guards directly, then calls the command's handler. The first failing check ends the command with
 * that check's error.
 */
#include "app/dispatch.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "app/cli/completions.h"
#include "app/cli_client.h"
#include "app/commands/cleartemp.h"
#include "app/commands/courses.h"
#include "app/commands/download.h"
#include "app/commands/exercises.h"
#include "app/commands/fetchupdate.h"
#include "app/commands/login.h"
#include "app/commands/logout.h"
#include "app/commands/organization.h"
#include "app/commands/submit.h"
#include "app/commands/test.h"
#include "app/commands/update.h"
#include "app/default_root_url.h"
#include "app/guards.h"
#include "client/url.h"
#include "util/invariant.h"
#include "util/text.h"
#include "velkit/login.h"

namespace velk {

namespace {

// The variable is used only when set and valid UTF-8; a value that is not UTF-8 falls back
// silently to the default. A set value that does not parse is an error naming the value.
std::expected<Url, CommandError> root_url() {
  const char* value = std::getenv("VELKIT_VELK_ROOT_URL");
  if (value != nullptr && is_valid_utf8(value)) {
    auto url = Url::parse(value);
    if (!url)
      return std::unexpected(
          CommandError::from(url.error())
              .context(fmt::format("Failed to parse VELKIT_VELK_ROOT_URL ({}) as a URL", value)));
    return std::move(*url);
  }
  // The built-in address is expected to parse; if it does not, the process prints a line and
  // aborts instead of returning an error.
  auto url = Url::parse(kDefaultRootUrl);
  if (!url) {
    std::fputs("known to work\n", stderr);
    std::abort();
  }
  return std::move(*url);
}

// The download of a course chosen right after an interactive login.
CourseDownloader course_downloader() {
  // Wrapped as a `CourseDownloader` so that `login_command` can offer a download without knowing
  // `download_with_progress`.
  return [](const std::filesystem::path& target, CliClient& client,
            const Course& course) -> std::expected<std::string, CommandError> {
    return download_with_progress(target, client, course);
  };
}

enum class Guard { Login, LoggedOut, Organization };

// Holds only references to the caller's terminal, client and settings. `std::visit` needs one call
// operator per alternative of the command variant, so a new subcommand needs an overload here.
struct Dispatcher {
  TerminalIo& io;
  CliClient& client;
  VelkConfig& config;

  // Applies the guards in order; the first that fails ends the command.
  std::expected<void, CommandError> passes(std::initializer_list<Guard> guards) {
    for (Guard guard : guards) {
      // A default-constructed `expected` holds success, so a guard that passes need not assign
      // anything, as the Organization case shows.
      std::expected<void, CommandError> passed;
      switch (guard) {
        case Guard::Login:
          passed = require_login(client, config);
          break;
        case Guard::LoggedOut:
          passed = require_logged_out(client, config);
          break;
        case Guard::Organization:
          // The slug is dropped here; handlers that need it read the setting again.
          if (auto slug = require_organization(config); !slug)
            passed = std::unexpected(std::move(slug.error()));
          break;
      }
      if (!passed) return passed;
    }
    return {};
  }

  std::expected<void, CommandError> operator()(const cli::Courses&) {
    if (auto logged_in = require_login(client, config); !logged_in) return logged_in;
    auto slug = require_organization(config);
    if (!slug) return std::unexpected(std::move(slug.error()));
    return courses_command(io, client, *slug);
  }
  std::expected<void, CommandError> operator()(const cli::Download& download) {
    if (auto passed = passes({Guard::Login, Guard::Organization}); !passed) return passed;
    // `passes` has already checked the organisation; this second read only obtains the slug to
    // hand on.
    auto slug = require_organization(config);
    if (!slug) return std::unexpected(std::move(slug.error()));
    return download_command(io, client, download.course, download.currentdir, config, *slug);
  }
  std::expected<void, CommandError> operator()(const cli::Exercises& exercises) {
    if (auto logged_in = require_login(client, config); !logged_in) return logged_in;
    auto slug = require_organization(config);
    if (!slug) return std::unexpected(std::move(slug.error()));
    return exercises_command(io, client, exercises.course, *slug);
  }
  std::expected<void, CommandError> operator()(const cli::Login& login) {
    if (auto passed = passes({Guard::LoggedOut}); !passed) return passed;
    // The CLI flag says non-interactive, while the handler takes "interactive", hence the
    // negation.
    return login_command(io, client, !login.non_interactive, config, course_downloader());
  }
  std::expected<void, CommandError> operator()(const cli::Logout&) {
    if (auto passed = passes({Guard::Login}); !passed) return passed;
    return logout_command(io, client, config);
  }
  std::expected<void, CommandError> operator()(const cli::Organization& organization) {
    if (auto passed = passes({Guard::Login}); !passed) return passed;
    return organization_command(io, client, !organization.non_interactive, config);
  }
  std::expected<void, CommandError> operator()(const cli::Paste& paste) {
    if (auto logged_in = require_login(client, config); !logged_in) return logged_in;
    return paste_command(io, client, paste.exercise, config);
  }
  std::expected<void, CommandError> operator()(const cli::Submit& submit) {
    if (auto logged_in = require_login(client, config); !logged_in) return logged_in;
    return submit_command(io, client, submit.exercise, config);
  }
  std::expected<void, CommandError> operator()(const cli::Test& test) {
    // No guard: the tests run locally and need neither a login nor an organisation.
    return test_command(io, test.exercise, config);
  }
  std::expected<void, CommandError> operator()(const cli::Update& update) {
    if (auto passed = passes({Guard::Login}); !passed) return passed;
    return update_command(io, client, update.currentdir, config);
  }
  // Neither guards nor the client are involved.
  std::expected<void, CommandError> operator()(const cli::Fetchupdate&) { return fetchupdate_command(); }
  std::expected<void, CommandError> operator()(const cli::Cleartemp&) {
    // The cleanup's own error type is converted, so the result has the common command error type.
    if (auto cleared = cleartemp_command(); !cleared) return std::unexpected(CommandError::from(cleared.error()));
    return {};
  }
  std::expected<void, CommandError> operator()(const cli::Elevateddownload&) {
    // The elevated copy needs an organisation, but a missing login does not stop it.
    auto slug = require_organization(config);
    if (!slug) return std::unexpected(std::move(slug.error()));
    // The elevated copy is not asked to log in; a stored login, when there is
    // one, still authorises its requests.
    (void)client.load_login(config);
    return elevateddownload_command(io, client, config, *slug);
  }
  std::expected<void, CommandError> operator()(const cli::Elevatedupdate&) {
    // No guard; the target comes from the hand-over file read inside the handler.
    return elevatedupdate_command(io, client, config);
  }
  std::expected<void, CommandError> operator()(const cli::GenerateCompletions& completions) {
    // A script that could not be written is a failed command, not a success.
    if (auto written = generate_completions_command(completions.shell); !written)
      return std::unexpected(CommandError::from(written.error()));
    return {};
  }
};

}  // namespace

std::expected<void, CommandError> dispatch_command(const Cli& cli, TerminalIo& io,
                                                   VelkConfig& config) {
  // Decided before any command runs, so a bad `VELKIT_VELK_ROOT_URL` fails even commands that
  // never contact the service, such as `test`.
  auto root = root_url();
  if (!root) return std::unexpected(std::move(root.error()));
  auto created = create_client_with_credentials(std::move(*root), kClientName, kClientVersion);
  if (!created) return std::unexpected(CommandError::from(created.error()));
  // Only the client is kept: the guards read the login afresh.
  CliClient client(std::move(created->first), cli.testmode);
  created->second.reset();
  // Runs exactly one overload, the one for the command the parser produced.
  return std::visit(Dispatcher{io, client, config}, cli.command);
}

}  // namespace velk
