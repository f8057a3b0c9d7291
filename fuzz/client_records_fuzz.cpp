// The service's reply records, each read from the same arbitrary bytes as a
// reply body: lists, the flattened course details, the untagged status reply
// with its nested feedback kinds, and the date-time texts of submissions.
// Besides crashes, it checks the ranges that a parsed date-time promises.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/course.h"
#include "client/course_exercise.h"
#include "client/date_time.h"
#include "client/exercises_details.h"
#include "client/new_submission.h"
#include "client/organization.h"
#include "client/submission.h"
#include "client/submission_feedback.h"
#include "client/submission_processing.h"
#include "decode/json.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_date_time(const velk::DateTime& t) {
  check(t.utc_seconds_of_day() < 86400);
  check(t.nanosecond() < 2'000'000'000U);
  check(t.offset_seconds() > -86400 && t.offset_seconds() < 86400);
  const velk::CivilDate d = t.utc_date();
  check(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
}

template <typename T>
void decode(std::string_view input) {
  auto r = velk::decode_json<T>(input);
  if (!r) (void)r.error().message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  decode<std::vector<velk::Organization>>(input);
  decode<std::vector<velk::Course>>(input);
  decode<velk::CourseDetailsWrapper>(input);
  decode<std::vector<velk::CourseExercise>>(input);
  decode<velk::ExercisesDetailsWrapper>(input);
  decode<velk::NewSubmission>(input);
  decode<velk::SubmissionProcessingStatus>(input);
  if (auto list = velk::decode_json<std::vector<velk::Submission>>(input)) {
    for (const auto& s : *list) check_date_time(s.created_at);
  }
  if (auto t = velk::DateTime::parse(input)) check_date_time(*t);
  if (auto kind = velk::parse_feedback_kind_text(input)) {
    // Only a text holding one of the two forms is a kind.
    check(input == "text" || input.find("intrange[") != std::string_view::npos);
  }
  return 0;
}
