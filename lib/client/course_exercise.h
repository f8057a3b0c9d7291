#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/record.h"

namespace velk {

/// One point that an exercise offers. `exercise_id` is taken as sent; it is
/// never compared with the enclosing exercise's id.
struct ExercisePoint {
  std::uint32_t id = 0;
  std::uint32_t exercise_id = 0;
  std::string name;
  bool requires_review = false;

  static const RecordDesc& describe();

  friend bool operator==(const ExercisePoint&, const ExercisePoint&) = default;
};

/// An exercise as a course's exercise list gives it. The time fields keep
/// the server's text.
struct CourseExercise {
  std::uint32_t id = 0;
  std::vector<ExercisePoint> available_points;
  std::vector<std::string> awarded_points;
  std::string name;
  std::optional<std::string> publish_time;
  std::optional<std::string> solution_visible_after;
  std::optional<std::string> deadline;
  std::optional<std::string> soft_deadline;
  bool disabled = false;
  bool unlocked = false;

  static const RecordDesc& describe();

  friend bool operator==(const CourseExercise&, const CourseExercise&) = default;
};

}  // namespace velk
