/*
 * Decides and runs exercises that have no tests of their own, going by the `no-tests` setting read
 * from a directory's settings or from a settings entry in an archive. Each directory function
 * loads the settings again through `load_project_settings`, while the archive scan reads each
 * entry's own bytes. A run executes nothing: it builds a passed result around the points read from
 * the directory.
 */
#include "plugins/notests/no_tests_plugin.h"

#include "framework/plugin/project_dir_in_archive.h"
#include "framework/velk_project_yml.h"

namespace velk {

namespace {

class NoTestsProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    // Directories and other non-file entries are passed over without error, so the walk goes on to
    // the next entry.
    if (!entry.is_file()) return std::nullopt;
    auto dir = parent_of_named_file(path, kProjectSettingsFileName);
    if (!dir) return std::nullopt;
    auto settings = read_project_yml_document(entry.reader());
    if (!settings) {
      return std::unexpected(FrameworkError::yaml_deserialize(path, box_error(std::move(settings.error()))));
    }
    // A `no-tests` setting whose flag is false counts the same as no setting.
    if (settings->no_tests && settings->no_tests->flag) return dir;
    return std::nullopt;
  }
};

}  // namespace

bool is_no_tests_project(const std::filesystem::path& dir) {
  auto settings = load_project_settings(dir);
  return settings && settings->no_tests && settings->no_tests->flag;
}

std::vector<std::string> read_no_tests_points(const std::filesystem::path& dir) {
  auto settings = load_project_settings(dir);
  if (!settings || !settings->no_tests) return {};
  // The points are moved out of settings loaded only for this call and then dropped.
  return std::move(settings->no_tests->points);
}

RunResult run_no_tests_exercise(const std::filesystem::path& dir) {
  RunResult result;
  result.status = RunOutcome::Passed;
  result.test_results.push_back(TestResult{
      .name = "Default test",
      .successful = true,
      .points = read_no_tests_points(dir),
      .message = {},
      .exception = {},
  });
  return result;
}

std::unique_ptr<ProjectDirScan> NoTestsPlugin::new_project_dir_scan() const {
  return std::make_unique<NoTestsProjectDirScan>();
}

std::expected<RunResult, FrameworkError> NoTestsPlugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout>) {
  return run_no_tests_exercise(exercise_dir);
}

}  // namespace velk
