#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_error.h"
#include "client/client_error.h"
#include "client/course.h"
#include "client/course_exercise.h"
#include "client/language.h"
#include "client/new_submission.h"
#include "client/organization.h"
#include "client/skelvo_client.h"
#include "client/submission_finished.h"
#include "client/url.h"
#include "velkit/facade_error.h"
#include "velkit/velk_config.h"

namespace velk {

/// The command-line client's way to the course service and the stored
/// login. In test mode no operation reaches the network or the login file:
/// the answers are fixed and the login state is a settings key.
class CliClient {
 public:
  CliClient(SkelvoClient client, bool testmode) : client_(std::move(client)), testmode_(testmode) {}

  [[nodiscard]] bool testmode() const { return testmode_; }
  [[nodiscard]] SkelvoClient& client() { return client_; }

  /// Gives the client the stored login's token; fails when there is none.
  std::expected<void, CommandError> load_login(const VelkConfig& config);
  /// Logs in with a password and stores the login; "Logged in successfully!".
  std::expected<std::string, CommandError> send_login(std::string username, std::string password,
                                                      VelkConfig& config);
  /// Forgets the stored login.
  std::expected<void, CommandError> clear_login(VelkConfig& config);

  std::expected<std::vector<Organization>, CommandError> fetch_organizations();
  /// The organisation's courses, reduced to their id and name.
  std::expected<std::vector<Course>, CommandError> fetch_organization_courses(
      std::string_view organization_slug);
  std::expected<std::vector<CourseExercise>, CommandError> fetch_course_exercises(
      std::uint32_t course_id);
  std::expected<CourseDetailsInner, SkelvoClientError> fetch_course_details(
      std::uint32_t course_id);
  /// Submits the recorded exercise <projects dir>/<course>/<exercise>.
  std::expected<NewSubmission, FacadeError> send_submission(
      const std::filesystem::path& projects_dir, std::string_view course, std::string_view exercise,
      std::optional<Language> locale);
  /// Sends the exercise to the pastebin; a failure is a text for the user.
  /// Test mode always fails.
  std::expected<NewSubmission, std::string> send_paste(const std::filesystem::path& projects_dir,
                                                       std::string_view course,
                                                       std::string_view exercise,
                                                       std::optional<std::string> message,
                                                       std::optional<Language> locale);
  /// Waits for the server's assessment of a submission; in test mode the
  /// answer is at once a finished assessment with every test passed.
  std::expected<SubmissionFinished, SkelvoClientError> wait_for_submission(
      const Url& submission_url);

 private:
  SkelvoClient client_;
  bool testmode_;
};

/// The fixed answers of test mode; fresh copies each call.
namespace testmode {
std::vector<Organization> organizations();
std::vector<Course> courses();
std::vector<CourseExercise> exercises();
CourseDetailsInner course_details();
NewSubmission submission();
/// The assessment of `submission()`: finished, every test passed.
SubmissionFinished finished_submission();
/// The test-mode login: succeeds only for the account named by
/// `VELK_TESTMODE_USER` and `VELK_TESTMODE_PASSWORD` (never with either unset).
std::expected<std::string, CommandError> send_login(std::string_view username,
                                                    std::string_view password, VelkConfig& config);
}  // namespace testmode

/// Saves the settings; the library's error becomes the command's.
std::expected<void, CommandError> save_cli_config(const VelkConfig& config);
/// Inserts or replaces the chosen organisation's slug (not saved).
void set_organization(VelkConfig& config, std::string_view slug);
/// Marks a test-mode login in the settings (not saved).
void set_test_login(VelkConfig& config);
/// Stores `now` as the time of the last update check, in milliseconds since
/// the Unix epoch (not saved).
void set_update_last_checked(VelkConfig& config, std::chrono::system_clock::time_point now =
                                                     std::chrono::system_clock::now());

}  // namespace velk
