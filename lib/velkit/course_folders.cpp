#include "velkit/course_folders.h"

namespace velk {

CourseFolders::CourseFolders(const CourseExercises& recorded)
    : CourseFolders(recorded, [](std::uint32_t) { return true; }) {}

CourseFolders::CourseFolders(const CourseExercises& recorded,
                             const std::function<bool(std::uint32_t)>& still_there) {
  holders_.reserve(recorded.size());
  // The record is in byte order, so the first name kept for an id is its first.
  for (const auto& [name, exercise] : recorded) {
    if (!still_there(exercise.id)) {
      released_.emplace(name, exercise.id);
      continue;
    }
    holders_.emplace(name, exercise.id);
    first_recorded_.try_emplace(exercise.id, name);
  }
}

std::uint32_t CourseFolders::claim(const std::string& name, std::uint32_t id) {
  if (auto held = holders_.find(name); held != holders_.end()) return held->second;
  // An exercise moved onto a gone one's name (the rest renumbered after a
  // deletion) would leave its own work behind and be unpacked beside the
  // gone one's: only an exercise with no folder of its own takes it.
  if (auto gone = released_.find(name); gone != released_.end() && first_recorded_.contains(id))
    return gone->second;
  holders_.emplace(name, id);
  return id;
}

const std::string* CourseFolders::recorded_folder(std::uint32_t id) const {
  auto found = first_recorded_.find(id);
  return found == first_recorded_.end() ? nullptr : &found->second;
}

}  // namespace velk
