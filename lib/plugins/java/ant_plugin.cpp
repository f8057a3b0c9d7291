#include "plugins/java/ant_plugin.h"

#include <string>
#include <unordered_set>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/java/java_run_error.h"
#include "util/path_components.h"

namespace velk {

namespace {

class AntProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    if (entry.is_file()) return parent_of_named_file(path, "build.xml");
    if (!entry.is_dir()) return std::nullopt;
    if (auto src_parent = path_before_component(path, "src")) {
      if (test_parents_.contains(src_parent->native())) return src_parent;
      src_parents_.insert(src_parent->native());
    }
    if (auto test_parent = path_before_component(path, "test")) {
      if (src_parents_.contains(test_parent->native())) return test_parent;
      test_parents_.insert(test_parent->native());
    }
    return std::nullopt;
  }

 private:
  // Directories joined with "/" from their components: equal texts are
  // equal paths, and lookups stay cheap on archives with many entries.
  std::unordered_set<std::string> src_parents_;
  std::unordered_set<std::string> test_parents_;
};

}  // namespace

bool is_ant_project(const std::filesystem::path& dir) {
  if (detail::is_regular_file(dir / "build.xml")) return true;
  return detail::is_directory(dir / "test") && detail::is_directory(dir / "src");
}

bool is_ant_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src");
}

std::unique_ptr<ProjectDirScan> AntPlugin::new_project_dir_scan() const {
  return std::make_unique<AntProjectDirScan>();
}

std::expected<RunResult, FrameworkError> AntPlugin::run_timed_tests(const std::filesystem::path&,
                                                                    std::optional<TestTimeout>) {
  return std::unexpected(wrap_java_error(JavaRunError::test_run_not_available(plugin_name())));
}

}  // namespace velk
