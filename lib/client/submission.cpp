/*
 * Builds the single decoding description of Submission: a static RecordDesc that pairs each JSON
 * key with the member of the same name, listed in the order the struct declares them.
 */
#include "client/submission.h"

namespace velk {

// Each of the 24 keys here must match a member below; a member left out of this list would stay at
// its default after decoding.
const RecordDesc& Submission::describe() {
  using S = Submission;
  // A function-local static is built once, on the first call, and C++ makes that first build
  // thread-safe; every later call returns a reference to the same object, so callers may keep it
  // for the life of the program.
  static const RecordDesc desc(
      "Submission", {
                        field<&S::id>("id"),
                        field<&S::user_id>("user_id"),
                        field<&S::pretest_error>("pretest_error"),
                        field<&S::created_at>("created_at"),
                        field<&S::exercise_name>("exercise_name"),
                        field<&S::course_id>("course_id"),
                        field<&S::processed>("processed"),
                        field<&S::all_tests_passed>("all_tests_passed"),
                        field<&S::points>("points"),
                        field<&S::processing_tried_at>("processing_tried_at"),
                        field<&S::processing_began_at>("processing_began_at"),
                        field<&S::processing_completed_at>("processing_completed_at"),
                        field<&S::times_sent_to_sandbox>("times_sent_to_sandbox"),
                        field<&S::processing_attempts_started_at>("processing_attempts_started_at"),
                        field<&S::params_json>("params_json"),
                        field<&S::requires_review>("requires_review"),
                        field<&S::requests_review>("requests_review"),
                        field<&S::reviewed>("reviewed"),
                        field<&S::message_for_reviewer>("message_for_reviewer"),
                        field<&S::newer_submission_reviewed>("newer_submission_reviewed"),
                        field<&S::review_dismissed>("review_dismissed"),
                        field<&S::paste_available>("paste_available"),
                        field<&S::message_for_paste>("message_for_paste"),
                        field<&S::paste_key>("paste_key"),
                    });
  return desc;
}

}  // namespace velk
