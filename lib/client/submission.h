/*
 * Declares the record for one earlier submission of the logged-in user; its members are filled
 * through the key table that describe() builds in submission.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/date_time.h"
#include "decode/record.h"

namespace velk {

/// One earlier submission of the logged-in user. `points` and `params_json`
/// are single texts, kept as sent.
struct Submission {
  std::uint32_t id = 0;
  std::uint32_t user_id = 0;
  // Optional members may be left empty by decoding, while the plain ones keep the defaults written
  // here until a key sets them.
  std::optional<std::string> pretest_error;
  DateTime created_at;
  std::string exercise_name;
  std::uint32_t course_id = 0;
  bool processed = false;
  bool all_tests_passed = false;
  std::optional<std::string> points;
  std::optional<DateTime> processing_tried_at;
  std::optional<DateTime> processing_began_at;
  std::optional<DateTime> processing_completed_at;
  std::uint32_t times_sent_to_sandbox = 0;
  DateTime processing_attempts_started_at;
  std::optional<std::string> params_json;
  bool requires_review = false;
  bool requests_review = false;
  bool reviewed = false;
  std::string message_for_reviewer;
  bool newer_submission_reviewed = false;
  bool review_dismissed = false;
  bool paste_available = false;
  std::string message_for_paste;
  std::optional<std::string> paste_key;

  // Returns the one shared table; its keys are the member names, one for one.
  static const RecordDesc& describe();
};

}  // namespace velk
