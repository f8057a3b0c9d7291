#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "velkit/projects_config.h"

namespace velk {

/// Which exercise each folder of one course belongs to. The course record
/// gives each folder's name to one exercise id, and a run that unpacks into
/// the course gives out the names the record does not hold, first come first
/// served. A name stays with its exercise: after the server renames, swaps or
/// reuses names, one exercise must never be unpacked into another's folder
/// (the student's work would sit beside another exercise's tests, and be
/// submitted as that exercise).
class CourseFolders {
 public:
  /// Every recorded name is held by its exercise.
  explicit CourseFolders(const CourseExercises& recorded);
  /// Only the recorded names of exercises that `still_there` says still
  /// exist are held; the others go only to an exercise of that name with no
  /// recorded folder of its own whose archive is the one the folder was made
  /// from (a course made again with new ids from the same archives).
  CourseFolders(const CourseExercises& recorded,
                const std::function<bool(std::uint32_t)>& still_there);

  /// Gives the name to `id`, whose archive has `checksum`, when it is free;
  /// returns the id that holds it. The name of an exercise gone is given
  /// only as the constructor says: else it returns the gone exercise's id.
  std::uint32_t claim(const std::string& name, std::uint32_t id, std::string_view checksum);
  /// The first name, in byte order, that the record gives to `id` and that
  /// is still held; null when there is none.
  [[nodiscard]] const std::string* recorded_folder(std::uint32_t id) const;

 private:
  std::unordered_map<std::string, std::uint32_t> holders_;
  // The recorded names of exercises gone, with their records; `holders_`
  // has those claimed since.
  std::unordered_map<std::string, ProjectsDirExercise> released_;
  std::unordered_map<std::uint32_t, std::string> first_recorded_;
};

}  // namespace velk
