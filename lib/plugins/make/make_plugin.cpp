#include "plugins/make/make_plugin.h"

#include <string>
#include <unordered_set>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/make/make_run_error.h"
#include "util/path_components.h"

namespace velk {

namespace {

class MakeProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    if (entry.is_file()) {
      if (auto dir = parent_of_named_file(path, "Makefile")) {
        if (src_parents_.contains(dir->native())) return dir;
        makefile_dirs_.insert(dir->native());
      }
    } else if (entry.is_dir()) {
      if (auto dir = path_before_component(path, "src")) {
        if (makefile_dirs_.contains(dir->native())) return dir;
        src_parents_.insert(dir->native());
      }
    }
    return std::nullopt;
  }

 private:
  // The directories come joined with "/" from their components, so equal
  // texts are equal paths; a set keeps a hostile archive with many entries
  // from making the walk quadratic.
  std::unordered_set<std::string> makefile_dirs_;
  std::unordered_set<std::string> src_parents_;
};

}  // namespace

bool is_make_project(const std::filesystem::path& dir) {
  return detail::is_directory(dir / "src") && detail::is_regular_file(dir / "Makefile");
}

bool is_make_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src");
}

std::unique_ptr<ProjectDirScan> MakePlugin::new_project_dir_scan() const {
  return std::make_unique<MakeProjectDirScan>();
}

std::expected<RunResult, FrameworkError> MakePlugin::run_timed_tests(const std::filesystem::path&,
                                                                     std::optional<TestTimeout>) {
  return std::unexpected(FrameworkError::plugin(MakeRunError::test_run_not_available()));
}

}  // namespace velk
