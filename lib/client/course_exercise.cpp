/*
 * Gives the record decoder the key-by-key descriptions of an exercise's points and of the entries
 * in a course's exercise list. Each description is built once, on first use, and returned by
 * reference.
 */
#include "client/course_exercise.h"

namespace velk {

const RecordDesc& ExercisePoint::describe() {
  static const RecordDesc desc("ExercisePoint",
                               {
                                   field<&ExercisePoint::id>("id"),
                                   field<&ExercisePoint::exercise_id>("exercise_id"),
                                   field<&ExercisePoint::name>("name"),
                                   field<&ExercisePoint::requires_review>("requires_review"),
                               });
  return desc;
}

const RecordDesc& CourseExercise::describe() {
  using C = CourseExercise;
  // available_points holds full point records, while awarded_points holds only names; the four
  // time fields keep the server's text.
  static const RecordDesc desc("CourseExercise",
                               {
                                   field<&C::id>("id"),
                                   field<&C::available_points>("available_points"),
                                   field<&C::awarded_points>("awarded_points"),
                                   field<&C::name>("name"),
                                   field<&C::publish_time>("publish_time"),
                                   field<&C::solution_visible_after>("solution_visible_after"),
                                   field<&C::deadline>("deadline"),
                                   field<&C::soft_deadline>("soft_deadline"),
                                   field<&C::disabled>("disabled"),
                                   field<&C::unlocked>("unlocked"),
                               });
  return desc;
}

}  // namespace velk
