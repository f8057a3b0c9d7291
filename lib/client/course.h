#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/exercise.h"
#include "decode/record.h"

namespace velk {

/// A course as the service describes it. Addresses stay text; only
/// `description` is optional.
struct Course {
  std::uint32_t id = 0;
  std::string name;
  std::string title;
  std::optional<std::string> description;
  std::string details_url;
  std::string unlock_url;
  std::string reviews_url;
  std::string comet_url;
  std::vector<std::string> spyware_urls;

  static const RecordDesc& describe();

  friend bool operator==(const Course&, const Course&) = default;
};

/// A course's details: the course's own keys stand in the same object as
/// "unlockables" and "exercises". Read from an object only; a missing
/// "unlockables" or "exercises" is reported before any fault of the course
/// keys, whose faults carry the path of this record and not of the key.
struct CourseDetailsInner {
  Course course;
  std::vector<std::string> unlockables;
  std::vector<Exercise> exercises;

  static const RecordDesc& describe();

  friend bool operator==(const CourseDetailsInner&, const CourseDetailsInner&) = default;
};

/// The whole course-details reply: {"course": {...}}.
struct CourseDetailsWrapper {
  CourseDetailsInner course;

  static const RecordDesc& describe();
};

}  // namespace velk
