#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "decode/record.h"
#include "velkit/facade_error.h"

// The records of the projects directory: one "course_config.toml" per
// course directory, listing the exercises downloaded into it.
//
//   <projects dir>/<course>/course_config.toml
//   <projects dir>/<course>/<exercise>/
//
//   course = "mooc-2024"
//
//   [exercises.part01-01_hello]
//   id = 1234
//   checksum = "abc123"

namespace velk {

/// One downloaded exercise: its id on the server and the checksum the
/// server gave for the downloaded version.
struct ProjectsDirExercise {
  std::uint32_t id = 0;
  std::string checksum;

  static const RecordDesc& describe();
  friend bool operator==(const ProjectsDirExercise&, const ProjectsDirExercise&) = default;
};

/// A course's exercises by name, in ascending byte order.
using CourseExercises = std::map<std::string, ProjectsDirExercise>;

/// One course's record: its name (also its directory's) and its exercises.
struct CourseConfig {
  std::string course;
  CourseExercises exercises;

  static const RecordDesc& describe();
  friend bool operator==(const CourseConfig&, const CourseConfig&) = default;
};

/// The records of a whole projects directory, by course directory name. Not
/// synchronised: threads that share one hold a mutex around it.
struct ProjectsDirConfig {
  std::unordered_map<std::string, CourseConfig> courses;

  /// The exercise's entry; null when the course or the exercise is unknown.
  [[nodiscard]] const ProjectsDirExercise* find_projects_dir_exercise(
      std::string_view course, std::string_view exercise) const;
  /// The course's record, made empty in memory (nothing written) when absent.
  CourseConfig& course_config_entry(std::string course);
};

/// Loads every course record under the projects directory's lock (the lock
/// file ".velk.lock" inside it, waited for without limit). Exercises whose
/// directories are gone are dropped and their course's file rewritten. A
/// record's `course` follows its directory's name; exercise names that are
/// no plain directory name are dropped like missing ones.
/// `FileError` (lock, names, reading), `WalkDir`, `TomlDeserialize`, or an
/// error of a rewrite.
std::expected<ProjectsDirConfig, FacadeError> load_projects_config(
    const std::filesystem::path& projects_dir);

/// Sets `entries` in the course's record on disk, read-modify-write under the
/// projects directory's lock: the record is read again (an empty one when the
/// course has none yet), the entries replace those of the same names, and the
/// record is written back. So what another process recorded since this one
/// loaded the records stays: two runs that write one course at once each
/// add their own exercises. Errors: the lock's `FileError`, those of reading
/// a record in `load_projects_config`, and those of `save_course_config`.
std::expected<void, FacadeError> merge_course_config(
    const std::filesystem::path& projects_dir, const std::string& course,
    const CourseExercises& entries);

/// Writes the record to "<projects dir>/<course>/course_config.toml" through
/// a temporary file beside it, creating the course directory. `InvalidName`
/// when the course or an exercise name is no plain directory name.
std::expected<void, FacadeError> save_course_config(const CourseConfig& record,
                                                    const std::filesystem::path& projects_dir);

}  // namespace velk
