#include "framework/plugin/packaging_walk.h"

#include <vector>

#include "framework/plugin/student_file_rules.h"
#include "util/invariant.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

// The walk joins the root with one name per level, so the last `depth`
// names are the entry's path below the root, however the root was written.
std::filesystem::path relative_to_walk_root(const WalkEntry& entry) {
  std::vector<std::filesystem::path> names(entry.path().begin(), entry.path().end());
  if (entry.depth() == 0 || entry.depth() > names.size())
    invariant_failed("All entries are within path");
  std::filesystem::path relative;
  for (size_t i = names.size() - entry.depth(); i < names.size(); ++i) relative /= names[i];
  return relative;
}

}  // namespace

std::expected<PackagingPaths, FrameworkError> collect_packaging_paths(
    const std::filesystem::path& project_dir, const ExercisePlugin& plugin) {
  auto rules = StudentFileRules::from_project_dir(plugin, project_dir);
  if (!rules) return std::unexpected(std::move(rules.error()));
  PackagingPaths paths;
  WalkDir walk(project_dir, WalkOptions{.min_depth = 1});
  for (auto& item : walk) {
    if (!item) return std::unexpected(FrameworkError::walk_dir(std::move(item.error())));
    auto metadata = item->metadata();
    if (!metadata) return std::unexpected(FrameworkError::walk_dir(std::move(metadata.error())));
    // A link to a directory is not entered and counts as a file.
    if (metadata->kind == FileKind::Dir) continue;
    auto relative = relative_to_walk_root(*item);
    if (rules->is_student_file(relative)) {
      paths.student_file_paths.insert(std::move(relative));
    } else {
      paths.exercise_file_paths.insert(std::move(relative));
    }
  }
  return paths;
}

}  // namespace velk
