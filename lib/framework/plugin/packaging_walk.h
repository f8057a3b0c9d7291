#pragma once

#include <expected>
#include <filesystem>
#include <unordered_set>

#include "framework/framework_error.h"
#include "framework/plugin/exercise_plugin.h"

namespace velk {

/// The files of a project sorted by its student-file policy; paths relative
/// to the project directory, no order. Directories are in neither set.
struct PackagingPaths {
  std::unordered_set<std::filesystem::path> student_file_paths;
  std::unordered_set<std::filesystem::path> exercise_file_paths;
};

/// Walks the project (links below it not followed: a link is sorted like a
/// file) and sorts every entry that is not a directory with the plugin's
/// `StudentFileRules`. The settings error before the walk; `WalkDir` at the
/// first walk or metadata error, with no partial result.
std::expected<PackagingPaths, FrameworkError> collect_packaging_paths(
    const std::filesystem::path& project_dir, const ExercisePlugin& plugin);

}  // namespace velk
