#include "plugins/r/r_plugin.h"

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/r/r_run_error.h"
#include "util/path_components.h"

namespace velk {

namespace {

class RProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry&) override {
    if (auto dir = path_before_component(path, "R")) return dir;
    if (auto testthat_parent = path_before_component(path, "testthat")) {
      if (path_file_name(*testthat_parent) == "tests") return path_parent(*testthat_parent);
    }
    return std::nullopt;
  }
};

}  // namespace

bool is_r_project(const std::filesystem::path& dir) {
  return detail::entry_exists(dir / "R") || detail::entry_exists(dir / "tests" / "testthat");
}

bool is_r_student_path(const std::filesystem::path& relative) {
  const auto components = path_components(relative);
  return !components.empty() && components[0] == "R";
}

std::unique_ptr<ProjectDirScan> RPlugin::new_project_dir_scan() const {
  return std::make_unique<RProjectDirScan>();
}

std::expected<RunResult, FrameworkError> RPlugin::run_timed_tests(const std::filesystem::path&,
                                                                  std::optional<TestTimeout>) {
  return std::unexpected(FrameworkError::plugin(RRunError::test_run_not_available()));
}

}  // namespace velk
