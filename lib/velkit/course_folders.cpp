#include "velkit/course_folders.h"

namespace velk {

CourseFolders::CourseFolders(const CourseExercises& recorded)
    : CourseFolders(recorded, [](std::uint32_t) { return true; }) {}

CourseFolders::CourseFolders(const CourseExercises& recorded,
                             const std::function<bool(std::uint32_t)>& still_there) {
  holders_.reserve(recorded.size());
  // The record is in byte order, so the first name kept for an id is its first.
  for (const auto& [name, exercise] : recorded) {
    if (!still_there(exercise.id)) continue;
    holders_.emplace(name, exercise.id);
    first_recorded_.try_emplace(exercise.id, name);
  }
}

std::uint32_t CourseFolders::claim(const std::string& name, std::uint32_t id) {
  return holders_.try_emplace(name, id).first->second;
}

const std::string* CourseFolders::recorded_folder(std::uint32_t id) const {
  auto found = first_recorded_.find(id);
  return found == first_recorded_.end() ? nullptr : &found->second;
}

}  // namespace velk
