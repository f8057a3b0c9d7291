#include "plugins/java/maven_plugin.h"

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/java/java_run_error.h"
#include "util/path_components.h"

namespace velk {

namespace {

class MavenProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    if (!entry.is_file()) return std::nullopt;
    return parent_of_named_file(path, "pom.xml");
  }
};

}  // namespace

bool is_maven_project(const std::filesystem::path& dir) {
  return detail::entry_exists(dir / "pom.xml");
}

bool is_maven_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src/main");
}

std::unique_ptr<ProjectDirScan> MavenPlugin::new_project_dir_scan() const {
  return std::make_unique<MavenProjectDirScan>();
}

std::expected<RunResult, FrameworkError> MavenPlugin::run_timed_tests(const std::filesystem::path&,
                                                                      std::optional<TestTimeout>) {
  return std::unexpected(wrap_java_error(JavaRunError::test_run_not_available(plugin_name())));
}

}  // namespace velk
