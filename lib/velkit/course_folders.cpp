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
      released_.emplace(name, exercise);
      continue;
    }
    holders_.emplace(name, exercise.id);
    first_recorded_.try_emplace(exercise.id, name);
  }
}

std::uint32_t CourseFolders::claim(const std::string& name, std::uint32_t id,
                                   std::string_view checksum) {
  if (auto held = holders_.find(name); held != holders_.end()) return held->second;
  // The gone exercise's work is in that folder. An exercise moved onto its
  // name (the rest renumbered after a deletion) would leave its own work
  // behind, and any other exercise would be tested and submitted with that
  // work: only the very archive the folder was made from may take it over.
  if (auto gone = released_.find(name); gone != released_.end()) {
    const ProjectsDirExercise& was = gone->second;
    if (first_recorded_.contains(id) || was.checksum != checksum) return was.id;
  }
  holders_.emplace(name, id);
  return id;
}

const std::string* CourseFolders::recorded_folder(std::uint32_t id) const {
  auto found = first_recorded_.find(id);
  return found == first_recorded_.end() ? nullptr : &found->second;
}

}  // namespace velk
