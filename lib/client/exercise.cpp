/*
 * Maps each Exercise member to the JSON key of the same name for the record decoder. describe
 * builds this table on its first call and returns that same object every time after. No field is
 * marked or_default and deny_unknown_fields is not called, unlike ErrorResponse's table. The order
 * of entries follows the struct's member order.
 */
#include "client/exercise.h"

namespace velk {

const RecordDesc& Exercise::describe() {
  using E = Exercise;
  // A function-local static, so the table is built once, even under concurrent first calls.
  static const RecordDesc desc(
      "Exercise",
      {
          field<&E::id>("id"),
          field<&E::name>("name"),
          field<&E::locked>("locked"),
          field<&E::deadline_description>("deadline_description"),
          field<&E::deadline>("deadline"),
          field<&E::soft_deadline>("soft_deadline"),
          field<&E::soft_deadline_description>("soft_deadline_description"),
          field<&E::checksum>("checksum"),
          field<&E::return_url>("return_url"),
          field<&E::zip_url>("zip_url"),
          field<&E::returnable>("returnable"),
          field<&E::requires_review>("requires_review"),
          field<&E::attempted>("attempted"),
          field<&E::completed>("completed"),
          field<&E::reviewed>("reviewed"),
          field<&E::all_review_points_given>("all_review_points_given"),
          field<&E::memory_limit>("memory_limit"),
          field<&E::runtime_params>("runtime_params"),
          field<&E::valgrind_strategy>("valgrind_strategy"),
          field<&E::code_review_requests_enabled>("code_review_requests_enabled"),
          field<&E::run_tests_locally_action_enabled>("run_tests_locally_action_enabled"),
          field<&E::latest_submission_url>("latest_submission_url"),
          field<&E::latest_submission_id>("latest_submission_id"),
          field<&E::solution_zip_url>("solution_zip_url"),
      });
  // The reference stays valid for the rest of the program.
  return desc;
}

}  // namespace velk
