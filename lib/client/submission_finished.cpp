/*
 * Supplies the decoding tables for an assessed submission: the wire names of SubmissionStatus, the
 * TestCase record and the SubmissionFinished record. Nested members such as test cases, feedback
 * questions and validations are decoded through their own types' tables, which this table reaches
 * through its members.
 */
#include "client/submission_finished.h"

namespace velk {

const EnumDesc& describe_enum(SubmissionStatus) {
  // The five lower-case names follow the enumerator order Processing, Fail, Ok, Error and Hidden,
  // so adding a status means adding to both lists at the same position.
  static const EnumDesc desc{"SubmissionStatus", {"processing", "fail", "ok", "error", "hidden"}};
  return desc;
}

const RecordDesc& TestCase::describe() {
  // Each key equals its member's name; exception is an optional list of strings, not a single
  // text.
  static const RecordDesc desc("TestCase",
                               {
                                   field<&TestCase::name>("name"),
                                   field<&TestCase::successful>("successful"),
                                   field<&TestCase::message>("message"),
                                   field<&TestCase::exception>("exception"),
                                   field<&TestCase::detailed_message>("detailed_message"),
                               });
  return desc;
}

const RecordDesc& SubmissionFinished::describe() {
  using S = SubmissionFinished;
  // All 23 members of SubmissionFinished appear here with keys equal to their names, so a member
  // added to the struct needs its own line here too, or it stays at its default.
  static const RecordDesc desc("SubmissionFinished",
                               {
                                   field<&S::api_version>("api_version"),
                                   field<&S::all_tests_passed>("all_tests_passed"),
                                   field<&S::user_id>("user_id"),
                                   field<&S::login>("login"),
                                   field<&S::course>("course"),
                                   field<&S::exercise_name>("exercise_name"),
                                   field<&S::status>("status"),
                                   field<&S::points>("points"),
                                   field<&S::valgrind>("valgrind"),
                                   field<&S::submission_url>("submission_url"),
                                   field<&S::solution_url>("solution_url"),
                                   field<&S::submitted_at>("submitted_at"),
                                   field<&S::processing_time>("processing_time"),
                                   field<&S::reviewed>("reviewed"),
                                   field<&S::requests_review>("requests_review"),
                                   field<&S::paste_url>("paste_url"),
                                   field<&S::message_for_paste>("message_for_paste"),
                                   field<&S::missing_review_points>("missing_review_points"),
                                   field<&S::test_cases>("test_cases"),
                                   field<&S::feedback_questions>("feedback_questions"),
                                   field<&S::feedback_answer_url>("feedback_answer_url"),
                                   field<&S::error>("error"),
                                   field<&S::validations>("validations"),
                               });
  // Like the other tables, this static is built once and shared by every call.
  return desc;
}

}  // namespace velk
