#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/record.h"

namespace velk {

/// The current details of one exercise; `checksum` is opaque, compared for
/// equality only. Every field is required.
struct ExercisesDetails {
  std::uint32_t id = 0;
  std::string course_name;
  std::string exercise_name;
  std::string checksum;
  bool hide_submission_results = false;

  static const RecordDesc& describe();

  friend bool operator==(const ExercisesDetails&, const ExercisesDetails&) = default;
};

/// The whole exercise-details reply: {"exercises": [...]}.
struct ExercisesDetailsWrapper {
  std::vector<ExercisesDetails> exercises;

  static const RecordDesc& describe();
};

}  // namespace velk
