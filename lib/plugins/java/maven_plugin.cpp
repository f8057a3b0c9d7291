/*
 * Implements the Maven exercise kind: it recognises projects by pom.xml, finds the mvn program and
 * supplies the build and test steps that run_java_tests drives. Both steps resolve Maven afresh
 * through resolve_mvn, which probes mvn on the path and otherwise installs the carried
 * distribution into the cache. Each step then runs Maven as a child process in the project
 * directory. The build accepts any exit status, while the test goal must succeed and yields the
 * fixed results path target/test_output.txt.
 */
#include "plugins/java/maven_plugin.h"

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/java/java_cache_dir.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_java::maven_plugin";

class MavenProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    // Directories and other non-file entries never mark a project, even one named pom.xml.
    if (!entry.is_file()) return std::nullopt;
    return parent_of_named_file(path, "pom.xml");
  }
};

bool mvn_runs() {
  auto status = ChildCommand::piped("mvn")
                    .with([](ProcessSpec spec) {
                      spec.arg("--batch-mode");
                      spec.arg("--version");
                      return spec;
                    })
                    .run_status();
  // A probe that cannot be started counts the same as one that exits non-zero: both fall back on
  // the carried distribution.
  return status && status->success();
}

ChildCommand maven_command(const std::filesystem::path& mvn, const std::filesystem::path& project,
                           std::initializer_list<std::string_view> args) {
  return ChildCommand::piped(mvn).with([&](ProcessSpec spec) {
    // Each view is copied into an owned string before it becomes an argument.
    for (const auto arg : args) spec.arg(std::string(arg));
    // Maven reads pom.xml from its working directory, so the project directory is set as that
    // directory instead of being passed as an argument.
    spec.current_dir(project);
    return spec;
  });
}

}  // namespace

bool is_maven_project(const std::filesystem::path& dir) {
  return detail::entry_exists(dir / "pom.xml");
}

bool is_maven_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src/main");
}

std::expected<std::filesystem::path, JavaRunError> resolve_mvn(
    std::optional<std::string_view> carried_archive) {
  // The probe runs at every call, so a build followed by a test run starts mvn once for each step
  // just to check it.
  if (mvn_runs()) return std::filesystem::path("mvn");
  log(LogLevel::Debug, kLogTarget, "could not execute mvn, using bundled maven");
  if (!carried_archive) return std::unexpected(JavaRunError::no_maven());
  auto cache_dir = java_cache_dir();
  if (!cache_dir) return std::unexpected(std::move(cache_dir.error()));
  return install_maven_distribution(*carried_archive, *cache_dir);
}

std::expected<ChildOutput, JavaRunError> build_maven_project(
    const std::filesystem::path& project, std::optional<std::string_view> carried_archive) {
  log(LogLevel::Info, kLogTarget, "Building maven project at {}", display_path(project));
  auto mvn = resolve_mvn(carried_archive);
  if (!mvn) return std::unexpected(std::move(mvn.error()));
  auto output =
      maven_command(*mvn, project, {"--batch-mode", "clean", "compile", "test-compile"}).run();
  if (!output) return std::unexpected(JavaRunError::velk(std::move(output.error())));
  return std::move(*output);
}

std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_maven_test_goal(
    const std::filesystem::path& project, std::optional<TestTimeout> timeout,
    std::optional<std::string_view> carried_archive) {
  log(LogLevel::Info, kLogTarget, "Running tests for maven project at {}", display_path(project));
  auto mvn = resolve_mvn(carried_archive);
  if (!mvn) return std::unexpected(std::move(mvn.error()));
  ChildCommand command =
      maven_command(*mvn, project, {"--batch-mode", "lab.velk:velk-maven-plugin:1.12:test"});
  // A checked run turns a failed exit into an error; with a time-out, running past its duration is
  // an error as well.
  auto output = timeout ? std::move(command).run_checked_with_timeout(timeout->duration())
                        : std::move(command).run_checked();
  if (!output) return std::unexpected(JavaRunError::velk(std::move(output.error())));
  // The path is returned without checking that it exists; a missing file shows up when
  // run_java_tests tries to open it.
  return std::pair{project / "target" / "test_output.txt", std::move(*output)};
}

std::unique_ptr<ProjectDirScan> MavenPlugin::new_project_dir_scan() const {
  return std::make_unique<MavenProjectDirScan>();
}

std::expected<RunResult, FrameworkError> MavenPlugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_maven_tests(*this, exercise_dir, timeout);
}

std::expected<ChildOutput, JavaRunError> MavenPlugin::build(const std::filesystem::path& project) {
  return build_maven_project(project, carried_archive_);
}

std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError>
MavenPlugin::run_test_runner(const std::filesystem::path& project,
                             std::optional<TestTimeout> timeout) {
  return run_maven_test_goal(project, timeout, carried_archive_);
}

std::expected<RunResult, FrameworkError> run_maven_tests(MavenPlugin& plugin,
                                                         const std::filesystem::path& project,
                                                         std::optional<TestTimeout> timeout) {
  return run_java_tests(plugin, project, timeout);
}

}  // namespace velk
