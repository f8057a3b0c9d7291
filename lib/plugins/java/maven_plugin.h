#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/child_command.h"
#include "framework/plugin/exercise_plugin.h"
#include "plugins/java/java_run_error.h"
#include "plugins/java/java_test_run.h"
#include "plugins/java/jvm_context.h"
#include "plugins/java/maven_distribution.h"

namespace velk {

/// True when `pom.xml` exists inside the directory (a file or a directory).
[[nodiscard]] bool is_maven_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src/main`.
[[nodiscard]] bool is_maven_student_path(const std::filesystem::path& relative);

/// The Maven program: "mvn" when "mvn --batch-mode --version" runs and exits
/// with 0, else the launcher of the carried distribution, installed into the
/// cache when needed (`install_maven_distribution`). `NoMaven` when nothing
/// is carried, `CacheDir` without a local data folder, else the install's
/// errors. Asked afresh at every call.
std::expected<std::filesystem::path, JavaRunError> resolve_mvn(
    std::optional<std::string_view> carried_archive = carried_maven_archive());

/// Runs Maven's "clean compile test-compile" in the project; any exit status
/// is a result. `resolve_mvn`'s errors; `Velk` when Maven cannot be started.
std::expected<ChildOutput, JavaRunError> build_maven_project(
    const std::filesystem::path& project,
    std::optional<std::string_view> carried_archive = carried_maven_archive());

/// The results file "target/test_output.txt" of the project, and the output
/// of the course's Maven test goal run there under the time-out. `Velk` when
/// Maven cannot be started, exits unsuccessfully or runs past the time-out.
std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_maven_test_goal(
    const std::filesystem::path& project, std::optional<TestTimeout> timeout,
    std::optional<std::string_view> carried_archive = carried_maven_archive());

/// Java exercises built and tested with Maven. A plugin built for a test
/// run holds the Java virtual machine that the Java plugins start
/// (`start_java_plugin`); Maven itself runs in child processes and never
/// calls into it.
class MavenPlugin final : public ExercisePlugin, public JavaFlavour {
 public:
  /// Without a virtual machine, for the kind's rules; falls back on the
  /// distribution this build carries, if any.
  MavenPlugin() = default;
  /// Falls back on `carried_archive` instead: a seam for tests.
  explicit MavenPlugin(std::optional<std::string_view> carried_archive)
      : carried_archive_(carried_archive) {}
  /// Holds the started virtual machine for as long as it lives.
  explicit MavenPlugin(JvmContext jvm) : jvm_(std::move(jvm)) {}

  [[nodiscard]] std::string_view plugin_name() const override { return "apache-maven"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_maven_project(dir);
  }
  /// The directory of the first "pom.xml" file entry.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_maven_student_path(relative);
  }
  /// `run_java_tests` with the Maven steps.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;

  /// `build_maven_project`.
  std::expected<ChildOutput, JavaRunError> build(const std::filesystem::path& project) override;
  /// `run_maven_test_goal`.
  std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_test_runner(
      const std::filesystem::path& project, std::optional<TestTimeout> timeout) override;

 private:
  std::optional<std::string_view> carried_archive_ = carried_maven_archive();
  std::optional<JvmContext> jvm_;
};

/// `run_java_tests` with a `MavenPlugin`'s steps.
std::expected<RunResult, FrameworkError> run_maven_tests(MavenPlugin& plugin,
                                                         const std::filesystem::path& project,
                                                         std::optional<TestTimeout> timeout);

}  // namespace velk
