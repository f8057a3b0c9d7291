#include "plugins/csharp/csharp_plugin.h"

#include <algorithm>
#include <span>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/csharp/csharp_run_error.h"
#include "util/path_components.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

class CSharpProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    if (!entry.is_file() || !path_has_extension(path, "csproj") ||
        path_has_macosx_component(path)) {
      return std::nullopt;
    }
    const auto project_file_dir = path_parent(path);
    if (!project_file_dir) return std::nullopt;
    if (auto dir = parent_of_named_file(*project_file_dir, "src")) return dir;
    if (auto grandparent = path_parent(*project_file_dir))
      return parent_of_named_file(*grandparent, "src");
    return std::nullopt;
  }
};

}  // namespace

bool is_csharp_project(const std::filesystem::path& dir) {
  WalkDir walk(dir / "src", WalkOptions{.max_depth = 2});
  for (auto& item : walk) {
    if (item && path_has_extension(item->path(), "csproj")) return true;
  }
  return false;
}

bool is_csharp_student_path(const std::filesystem::path& relative) {
  const auto components = path_components(relative);
  if (components.empty() || components[0] != "src") return false;
  const std::span<const std::string_view> above_last(components.begin(), components.end() - 1);
  if (std::ranges::any_of(above_last,
                          [](std::string_view c) { return c == "bin" || c == "obj"; })) {
    return false;
  }
  return !path_has_extension(relative, "csproj");
}

std::unique_ptr<ProjectDirScan> CSharpPlugin::new_project_dir_scan() const {
  return std::make_unique<CSharpProjectDirScan>();
}

std::expected<RunResult, FrameworkError> CSharpPlugin::run_timed_tests(const std::filesystem::path&,
                                                                       std::optional<TestTimeout>) {
  return std::unexpected(FrameworkError::plugin(CSharpRunError::test_run_not_available()));
}

}  // namespace velk
