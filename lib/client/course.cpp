/*
 * Describes the key layout of the course records so that the generic record decoder can read them
 * by key. Each description is a function-local static, built once on first use and shared by
 * reference.
 */
#include "client/course.h"

namespace velk {

const RecordDesc& Course::describe() {
  static const RecordDesc desc("Course", {
                                             field<&Course::id>("id"),
                                             field<&Course::name>("name"),
                                             field<&Course::title>("title"),
                                             field<&Course::description>("description"),
                                             field<&Course::details_url>("details_url"),
                                             field<&Course::unlock_url>("unlock_url"),
                                             field<&Course::reviews_url>("reviews_url"),
                                             field<&Course::comet_url>("comet_url"),
                                             field<&Course::spyware_urls>("spyware_urls"),
                                         });
  return desc;
}

const RecordDesc& CourseDetailsInner::describe() {
  // Flattening reads Course's keys from this record's own object rather than from a nested one.
  static const RecordDesc desc("CourseDetailsInner",
                               {
                                   flatten<&CourseDetailsInner::course>(),
                                   field<&CourseDetailsInner::unlockables>("unlockables"),
                                   field<&CourseDetailsInner::exercises>("exercises"),
                               });
  return desc;
}

const RecordDesc& CourseDetailsWrapper::describe() {
  // Only the outer "course" key is peeled here; get_course_details returns just the inner record.
  static const RecordDesc desc("CourseDetailsWrapper",
                               {field<&CourseDetailsWrapper::course>("course")});
  return desc;
}

}  // namespace velk
