#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/submission_feedback.h"
#include "decode/record.h"

namespace velk {

/// The state of a submission: "processing", "fail", "ok", "error" or
/// "hidden" (a string, or an object whose single key is the name and whose
/// value is null).
enum class SubmissionStatus { Processing, Fail, Ok, Error, Hidden };
const EnumDesc& describe_enum(SubmissionStatus);

/// One test of the server's run of a submission.
struct TestCase {
  std::string name;
  bool successful = false;
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> exception;
  std::optional<std::string> detailed_message;

  static const RecordDesc& describe();
  friend bool operator==(const TestCase&, const TestCase&) = default;
};

/// A submission that the server has assessed. `submitted_at` is the
/// server's text; `points` are the names of the points awarded.
struct SubmissionFinished {
  std::uint32_t api_version = 0;
  std::optional<bool> all_tests_passed;
  std::uint32_t user_id = 0;
  std::string login;
  std::string course;
  std::string exercise_name;
  SubmissionStatus status = SubmissionStatus::Processing;
  std::vector<std::string> points;
  std::optional<std::string> valgrind;
  std::string submission_url;
  std::optional<std::string> solution_url;
  std::string submitted_at;
  std::optional<std::uint32_t> processing_time;
  bool reviewed = false;
  bool requests_review = false;
  std::optional<std::string> paste_url;
  std::optional<std::string> message_for_paste;
  std::vector<std::string> missing_review_points;
  std::optional<std::vector<TestCase>> test_cases;
  std::optional<std::vector<SubmissionFeedbackQuestion>> feedback_questions;
  std::optional<std::string> feedback_answer_url;
  std::optional<std::string> error;
  std::optional<VelkStyleValidationResult> validations;

  static const RecordDesc& describe();
  friend bool operator==(const SubmissionFinished&, const SubmissionFinished&) = default;
};

}  // namespace velk
