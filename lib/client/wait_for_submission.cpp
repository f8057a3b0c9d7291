// Waiting for an assessment: the status URL is polled until the service has
// finished with the submission, each change of sandbox state being one step
// of a progress stage.

#include <thread>

#include "client/skelvo_client.h"
#include "util/progress_tracker.h"

namespace velk {

namespace {

// Pause between two status requests, handed to the caller's sleep function when one is given and
// otherwise to std::this_thread::sleep_for.
constexpr std::chrono::milliseconds kPollInterval{1000};

/// What an exam exercise's hidden assessment is shown as.
SubmissionFinished hidden_submission() {
  // A fixed record returned without any request once the service reports the status as Hidden; its
  // one test case reports success, so the caller can go on instead of polling forever.
  return SubmissionFinished{
      .api_version = 8,
      .all_tests_passed = true,
      .user_id = 0,
      .login = "0",
      .course = "0",
      .exercise_name = "string",
      .status = SubmissionStatus::Hidden,
      .points = {},
      .valgrind = std::nullopt,
      .submission_url = "",
      .solution_url = std::nullopt,
      .submitted_at = "string",
      .processing_time = std::nullopt,
      .reviewed = false,
      .requests_review = false,
      .paste_url = std::nullopt,
      .message_for_paste = std::nullopt,
      .missing_review_points = {},
      .test_cases = std::vector<TestCase>{TestCase{
          .name = "Hidden Exam Test: hidden_test",
          .successful = true,
          .message = "Exam exercise sent to server successfully, you can now continue.",
          .exception = std::nullopt,
          .detailed_message = std::nullopt,
      }},
      .feedback_questions = std::nullopt,
      .feedback_answer_url = std::nullopt,
      .error = std::nullopt,
      .validations = std::nullopt,
  };
}

}  // namespace

std::expected<SubmissionProcessingStatus, SkelvoClientError> SkelvoClient::get_submission_status(
    const Url& submission_url) const {
  // One poll: the JSON at the status URL decoded into a value holding either a finished or a
  // still-processing submission; a failed request or decode comes back as the error.
  return get_json<SubmissionProcessingStatus>(submission_url);
}

std::expected<SubmissionFinished, SkelvoClientError> SkelvoClient::wait_for_submission(
    Url submission_url, const PollSleep& sleep) const {
  start_stage<ClientProgressData>(4, "Waiting for submission", std::nullopt);
  // The last sandbox state reported; it starts empty, so the first processing response always
  // produces a progress step.
  std::optional<SandboxState> reported;
  for (;;) {
    auto status = get_submission_status(submission_url);
    // A failed poll ends the wait at once, with no retry and without finishing the stage.
    if (!status) return std::unexpected(std::move(status.error()));
    if (auto* finished = std::get_if<SubmissionFinished>(&status->value)) {
      finish_stage<ClientProgressData>("Submission finished processing!", std::nullopt);
      return std::move(*finished);
    }
    const auto& processing = std::get<SubmissionProcessing>(status->value);
    if (processing.status == SubmissionStatus::Hidden) {
      finish_stage<ClientProgressData>("Submission status hidden, stopping waiting.", std::nullopt);
      return hidden_submission();
    }
    // Only changes are reported: polls returning states A, A, B give two progress messages, not
    // three.
    if (reported != processing.sandbox_status) {
      progress_stage<ClientProgressData>(
          std::string(sandbox_state_message(processing.sandbox_status)), std::nullopt);
      reported = processing.sandbox_status;
    }
    // An injected sleep lets the caller replace the real one-second wait.
    if (sleep) {
      sleep(kPollInterval);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
}

}  // namespace velk
