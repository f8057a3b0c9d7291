#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/child_command.h"
#include "framework/plugin/exercise_desc.h"
#include "framework/plugin/exercise_plugin.h"
#include "plugins/java/java_run_error.h"
#include "plugins/java/java_test_run.h"
#include "plugins/java/jvm_context.h"

namespace velk {

/// Between the entries of a Java class path on this platform.
inline constexpr char kClassPathSeparator = ':';

/// True when `build.xml` inside the directory is a file, or else when both
/// `test` and `src` are directories.
[[nodiscard]] bool is_ant_project(const std::filesystem::path& dir);

/// True when the relative path lies under `src`.
[[nodiscard]] bool is_ant_student_path(const std::filesystem::path& relative);

/// Runs Ant's "compile-test" in the project with the launcher "ant" and
/// writes its outputs to "build_log.txt" and "build_errors.txt". Any exit
/// status is a result.
std::expected<ChildOutput, JavaRunError> build_ant_project(const std::filesystem::path& project);

/// The Java home in the output of "java -XshowSettings:properties -version":
/// the text between the first and a second "=" of the first line holding
/// "java.home", trimmed.
[[nodiscard]] std::optional<std::string> java_home_from_settings(std::string_view settings);

/// The Java home that the `java` on the search path reports. `NoJavaHome`
/// (with a warning) when it reports none; `Velk` when it cannot be run.
std::expected<std::filesystem::path, JavaRunError> find_java_home();

/// Writes the carried JUnit runner to lib/testrunner/velk-junit-runner.jar
/// unless something exists there already.
std::expected<void, JavaRunError> copy_junit_runner(const std::filesystem::path& project);

/// The class path of the project's tests: the .jar files below "lib", "lib",
/// build/test/classes, build/classes and the Java home's tools.jar when there
/// is one, all below the canonical project path, joined with
/// `kClassPathSeparator`. Places the JUnit runner in "lib" afterwards.
std::expected<std::string, JavaRunError> get_ant_class_path(const std::filesystem::path& project);

/// Java exercises built with Ant. A plugin built for a test run holds the
/// Java virtual machine in which its tests are scanned.
class AntPlugin final : public ExercisePlugin, public JavaFlavour {
 public:
  /// Without a virtual machine, for the kind's rules; a test run starts one.
  AntPlugin() = default;
  explicit AntPlugin(JvmContext jvm) : jvm_(std::move(jvm)) {}

  [[nodiscard]] std::string_view plugin_name() const override { return "apache-ant"; }
  [[nodiscard]] bool is_project_dir(const std::filesystem::path& dir) const override {
    return is_ant_project(dir);
  }
  /// A "build.xml" file entry, or directory entries with a "src" and a
  /// "test" component that name the same directory, in either order.
  [[nodiscard]] std::unique_ptr<ProjectDirScan> new_project_dir_scan() const override;
  [[nodiscard]] bool is_plugin_student_path(const std::filesystem::path& relative) const override {
    return is_ant_student_path(relative);
  }
  /// `run_java_tests` with the Ant steps.
  std::expected<RunResult, FrameworkError> run_timed_tests(
      const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) override;

  /// `build_ant_project`.
  std::expected<ChildOutput, JavaRunError> build(const std::filesystem::path& project) override;
  /// `run_junit_runner`.
  std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_test_runner(
      const std::filesystem::path& project, std::optional<TestTimeout> timeout) override;

  /// The plugin's virtual machine, started now when it has none yet.
  std::expected<const JvmContext*, JavaRunError> jvm();

 private:
  std::optional<JvmContext> jvm_;
};

/// The test sources of an Ant exercise: every entry below "test" whose
/// extension is exactly "java" or "jar", in walk order. `WalkDir` on the
/// first walk error (a missing "test" among them).
std::expected<std::vector<std::filesystem::path>, JavaRunError> ant_test_sources(
    const std::filesystem::path& project);

/// The exercise's tests and their points, found by the plugin's Java test
/// scanner in the sources below "test". `InvalidExercise` when the
/// directory is no Ant exercise.
std::expected<ExerciseDesc, JavaRunError> scan_ant_exercise(AntPlugin& plugin,
                                                            const std::filesystem::path& project,
                                                            std::string name);

/// Runs the carried JUnit runner with `java` in the project, one argument
/// per scanned test, under the time-out. Returns the results file
/// ("results.txt" in the project) and the command's output, whatever its
/// exit status. `Velk` when `java` cannot be started or runs too long.
std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_junit_runner(
    AntPlugin& plugin, const std::filesystem::path& project, std::optional<TestTimeout> timeout);

/// `run_java_tests` with an `AntPlugin`'s steps.
std::expected<RunResult, FrameworkError> run_ant_tests(AntPlugin& plugin,
                                                       const std::filesystem::path& project,
                                                       std::optional<TestTimeout> timeout);

}  // namespace velk
