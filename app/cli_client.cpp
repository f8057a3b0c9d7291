/*
 * Implements the command-line client: each operation first checks `testmode_` and, when set,
 * returns the fixed answers of the `testmode` namespace; otherwise it calls `SkelvoClient` or the
 * velkit helpers and turns their errors into messages for the user. In real mode the login is a
 * token in the credentials store, and `load_login` hands it to `client_`, so it must run before
 * any call that needs authentication. In test mode the login is only a settings key holding a
 * marker string. The free functions at the end change a `VelkConfig` in memory; only
 * `save_cli_config` and the login paths write it to disk.
 */
#include "app/cli_client.h"

#include <fmt/format.h>

#include "app/client_settings_keys.h"
#include "app/default_root_url.h"
#include "client/http_error.h"
#include "velkit/credentials.h"
#include "velkit/exercise_ops.h"
#include "velkit/login.h"

namespace velk {

namespace {

// The standard description of a refused password grant; any other refusal
// is reported as unknown.
constexpr std::string_view kInvalidGrant =
    "The provided authorization grant is invalid, expired, revoked, does not match the "
    "redirection URI used in the authorization request, or was issued to another client.";

// An expired or missing login gets a hint to log in again; any other failure quotes the client's
// message.
CommandError listing_error(const SkelvoClientError& error) {
  if (error.kind() == SkelvoClientError::Kind::NotAuthenticated)
    return CommandError("Login token is invalid. Please try logging in again.");
  return CommandError(fmt::format("Unexpected error: '{}'.", error.message()));
}

}  // namespace

std::expected<void, CommandError> CliClient::load_login(const VelkConfig& config) {
  if (testmode_) {
    const TomlValue* value = config.get_setting(kTestLoginKey);
    // A test login exists only when the key holds a string equal to the marker; a key of another
    // type or with another value counts as no login.
    if (value != nullptr && value->kind() == TomlValue::Kind::String &&
        value->as_string() == kTestLoginMarker)
      return {};
    return std::unexpected(CommandError("No login found"));
  }
  auto stored = load_credentials(kClientName);
  // A failed read and an empty store give the same message.
  if (!stored || !*stored)
    return std::unexpected(
        CommandError("No login found. You need to be logged in to use this command"));
  // The token is handed to `client_`, so later requests from this client carry it.
  client_.set_token(credentials_token(**stored));
  return {};
}

std::expected<std::string, CommandError> CliClient::send_login(std::string username,
                                                               std::string password,
                                                               VelkConfig& config) {
  if (testmode_) return testmode::send_login(username, password, config);
  auto token = login_with_password(client_, kClientName, std::move(username), std::move(password));
  if (!token) {
    // The refusal is recognised by searching the error's debug text for the standard wording;
    // anything else is reported as unknown.
    if (token.error().debug().find(kInvalidGrant) != std::string::npos)
      return std::unexpected(CommandError("Wrong username or password"));
    return std::unexpected(CommandError("Login failed with an unknown error message"));
  }
  // The cause names the file: a link or FIFO planted there is found at once.
  if (auto saved = save_credentials(kClientName, *token); !saved)
    return std::unexpected(
        CommandError::from(saved.error()).context("Error! Saving credentials failed"));
  return "Logged in successfully!";
}

std::expected<void, CommandError> CliClient::clear_login(VelkConfig& config) {
  if (testmode_) {
    // In test mode, logging out removes the marker key and saves the settings at once.
    config.remove_setting(kTestLoginKey);
    if (auto saved = save_velk_config(config); !saved)
      return std::unexpected(CommandError::from(saved.error())
                                 .context("Could not save config after removing test login in "
                                          "test mode"));
    return {};
  }
  auto stored = load_credentials(kClientName);
  // Having no stored login makes logout fail rather than succeed with nothing to do.
  if (!stored || !*stored) return std::unexpected(CommandError("Failed to get credentials"));
  if (auto removed = remove_credentials(std::move(**stored)); !removed)
    return std::unexpected(CommandError::from(removed.error()));
  return {};
}

std::expected<std::vector<Organization>, CommandError> CliClient::fetch_organizations() {
  if (testmode_) return testmode::organizations();
  auto organizations = client_.get_organizations();
  if (!organizations)
    return std::unexpected(CommandError::from(organizations.error())
                               .context("Could not get organizations from server"));
  return std::move(*organizations);
}

std::expected<std::vector<Course>, CommandError> CliClient::fetch_organization_courses(
    std::string_view organization_slug) {
  if (testmode_) return testmode::courses();
  auto courses = client_.get_organization_courses(organization_slug);
  if (!courses) return std::unexpected(listing_error(courses.error()));
  std::vector<Course> reduced;
  reduced.reserve(courses->size());
  for (auto& course : *courses) {
    // Only `id` and `name` are copied; every other field of `Course` keeps its default.
    Course kept;
    kept.id = course.id;
    kept.name = std::move(course.name);
    reduced.push_back(std::move(kept));
  }
  return reduced;
}

std::expected<std::vector<CourseExercise>, CommandError> CliClient::fetch_course_exercises(
    std::uint32_t course_id) {
  if (testmode_) return testmode::exercises();
  auto exercises = client_.get_course_exercises(course_id);
  if (!exercises) return std::unexpected(listing_error(exercises.error()));
  return std::move(*exercises);
}

std::expected<CourseDetailsInner, SkelvoClientError> CliClient::fetch_course_details(
    std::uint32_t course_id) {
  if (testmode_) return testmode::course_details();
  return client_.get_course_details(course_id);
}

std::expected<NewSubmission, FacadeError> CliClient::send_submission(
    const std::filesystem::path& projects_dir, std::string_view course, std::string_view exercise,
    std::optional<Language> locale) {
  if (testmode_) return testmode::submission();
  return submit_exercise_by_name(client_, projects_dir, course, exercise, std::move(locale));
}

std::expected<NewSubmission, std::string> CliClient::send_paste(
    const std::filesystem::path& projects_dir, std::string_view course, std::string_view exercise,
    std::optional<std::string> message, std::optional<Language> locale) {
  // Test mode has no fixed answer for paste, so it always fails.
  if (testmode_)
    return std::unexpected(
        std::string("Integration test input not yet implemented for paste command"));
  auto sent = paste_exercise_by_name(client_, projects_dir, course, exercise, std::move(message),
                                     std::move(locale));
  if (sent) return std::move(*sent);
  const SkelvoClientError* client_error = sent.error().skelvo_client_error();
  // HTTP failures are reported as the status and the server's text; every other failure is
  // rendered through `CommandError`.
  if (client_error != nullptr && client_error->kind() == SkelvoClientError::Kind::HttpError)
    return std::unexpected("Status " + status_text(client_error->status()) +
                           ", message: " + client_error->text());
  // The cause says what went wrong locally, such as a student file that
  // cannot be read, and names it.
  return std::unexpected(
      "Received unhandled SkelvoClientError when calling paste command from velk_client: " +
      CommandError::from(sent.error()).render());
}

std::expected<SubmissionFinished, SkelvoClientError> CliClient::wait_for_submission(
    const Url& submission_url) {
  if (testmode_) return testmode::finished_submission();
  return client_.wait_for_submission(submission_url);
}

std::expected<void, CommandError> save_cli_config(const VelkConfig& config) {
  if (auto saved = save_velk_config(config); !saved)
    return std::unexpected(CommandError::from(saved.error()));
  return {};
}

void set_organization(VelkConfig& config, std::string_view slug) {
  config.insert_setting(std::string(kOrganizationKey), TomlValue(slug));
}

void set_test_login(VelkConfig& config) {
  config.insert_setting(std::string(kTestLoginKey), TomlValue(kTestLoginMarker));
}

void set_update_last_checked(VelkConfig& config, std::chrono::system_clock::time_point now) {
  auto since_epoch = now.time_since_epoch();
  // `floor` keeps `nanos` non-negative even before the epoch. For 1.2345 s, seconds is 1 and nanos
  // is 234500000, which gives 1 * 1000 + 234 = 1234 ms.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  // The clock counts at most 2^63 nanoseconds, about 9.2e9 seconds: their
  // milliseconds stay far inside 64 unsigned bits.
  std::uint64_t millis = static_cast<std::uint64_t>(seconds.count()) * 1000U +
                         static_cast<std::uint64_t>(nanos.count() / 1'000'000);
  // The milliseconds are stored as a string, not a TOML integer.
  config.insert_setting(std::string(kUpdateLastCheckedKey), TomlValue(std::to_string(millis)));
}

}  // namespace velk
