/*
 * Finds where an exercise project sits inside an archive by giving each entry, in one pass, to the
 * plugin's project-directory scan, and falls back to the scan's own answer once every entry has
 * been seen. The path helpers below split a path into components to get the directory in front of
 * a marker component or the folder holding a named file, rejecting anything under "__MACOSX".
 */
#include "framework/plugin/project_dir_in_archive.h"

#include <algorithm>
#include <span>

#include "util/path_components.h"

namespace velk {

namespace {

// Archives made on macOS carry a resource-fork copy of the tree under this
// folder; nothing in it is ever a project.
constexpr std::string_view kMacosxFolder = "__MACOSX";

}  // namespace

std::expected<std::filesystem::path, FrameworkError> find_project_dir_in_archive(
    ArchiveReader& archive, const ExercisePlugin& plugin) {
  auto pass = archive.iter();
  if (!pass) return std::unexpected(std::move(pass.error()));
  auto scan = plugin.new_project_dir_scan();
  while (true) {
    auto entry = pass->next_entry();
    if (!entry) return std::unexpected(std::move(entry.error()));
    // An empty optional is the end of the pass, not an error.
    if (!entry->has_value()) break;
    auto path = (*entry)->path();
    if (!path) return std::unexpected(std::move(path.error()));
    auto found = scan->project_dir_of_entry(*path, **entry);
    if (!found) return std::unexpected(std::move(found.error()));
    // The first entry that yields a directory ends the search; later entries are never read.
    if (found->has_value()) return std::move(**found);
  }
  // Reached only after every entry was seen without a match.
  if (auto fallback = scan->fallback()) return std::move(*fallback);
  return std::unexpected(FrameworkError::no_project_dir_in_archive());
}

std::optional<std::filesystem::path> path_before_component(const std::filesystem::path& path,
                                                           std::string_view name) {
  const auto components = path_components(path);
  const auto match = std::ranges::find(components, name);
  if (match == components.end()) return std::nullopt;
  const std::span<const std::string_view> before(components.begin(), match);
  // Only components in front of the match are checked: for name "src", "a/src/__MACOSX" still
  // yields "a", and "src/x" yields the empty path, the archive's root.
  if (std::ranges::find(before, kMacosxFolder) != before.end()) return std::nullopt;
  return path_from_components(before);
}

std::optional<std::filesystem::path> parent_of_named_file(const std::filesystem::path& path,
                                                          std::string_view name) {
  const auto file_name = path_file_name(path);
  if (!file_name || *file_name != name) return std::nullopt;
  // Unlike `path_before_component`, a "__MACOSX" at any depth rejects the path.
  if (path_has_macosx_component(path)) return std::nullopt;
  return path_parent(path);
}

std::optional<std::filesystem::path> path_parent(const std::filesystem::path& path) {
  const auto components = path_components(path);
  // A lone root component has no parent, so "/" yields none rather than the empty path.
  if (components.empty() || (components.size() == 1 && components[0] == kRootComponent)) {
    return std::nullopt;
  }
  return path_from_components(std::span(components).first(components.size() - 1));
}

bool path_has_macosx_component(const std::filesystem::path& path) {
  const auto components = path_components(path);
  return std::ranges::find(components, kMacosxFolder) != components.end();
}

}  // namespace velk
