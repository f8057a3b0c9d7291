/*
 * Builds the decoder tables for one exercise's details and for the reply that wraps them in an
 * "exercises" array. Each describe builds its table once in a function-local static and returns
 * that same object on every call.
 */
#include "client/exercises_details.h"

namespace velk {

const RecordDesc& ExercisesDetails::describe() {
  using E = ExercisesDetails;
  static const RecordDesc desc("ExercisesDetails",
                               {
                                   field<&E::id>("id"),
                                   field<&E::course_name>("course_name"),
                                   field<&E::exercise_name>("exercise_name"),
                                   field<&E::checksum>("checksum"),
                                   field<&E::hide_submission_results>("hide_submission_results"),
                               });
  return desc;
}

const RecordDesc& ExercisesDetailsWrapper::describe() {
  // The wrapper's only key is "exercises".
  static const RecordDesc desc("ExercisesDetailsWrapper",
                               {field<&ExercisesDetailsWrapper::exercises>("exercises")});
  return desc;
}

}  // namespace velk
