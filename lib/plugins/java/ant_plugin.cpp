/*
 * Supports Java exercises built with Ant. It recognises their project directories on disk and in
 * archives, builds them with `ant` and assembles their class path. It scans their tests in a Java
 * virtual machine and runs them through the carried JUnit runner. `AntPlugin` forwards its build,
 * test-runner and timed-run hooks to free functions here, and `run_ant_tests` hands the plugin to
 * `run_java_tests`. `run_junit_runner` first calls `scan_ant_exercise`, which builds the class
 * path and copies the runner jar before using the lazily started virtual machine; the class path
 * is then built again for the command line.
 */
#include "plugins/java/ant_plugin.h"

#include <fmt/format.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "framework/plugin/project_dir_in_archive.h"
#include "plugins/file_checks.h"
#include "plugins/java/carried_java.h"
#include "plugins/java/java_run_error.h"
#include "plugins/java/junit_runner_args.h"
#include "plugins/java/test_scanner.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"
#include "util/unicode_text.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

// Fed archive entries one at a time, it remembers parents of "src" and "test" directories. It
// reports a project as soon as both have been seen for the same parent. Example: "ex/src/" records
// "ex", then "ex/test/" finds it and returns "ex".
class AntProjectDirScan final : public ProjectDirScan {
 public:
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    // Files matter only as a "build.xml", which reports its parent at once; they never feed the
    // two sets.
    if (entry.is_file()) return parent_of_named_file(path, "build.xml");
    if (!entry.is_dir()) return std::nullopt;
    if (auto src_parent = path_before_component(path, "src")) {
      // The lookup comes before the insert, so only the second half of a pair reports the
      // directory; the first only records.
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

constexpr std::string_view kLogTarget = "velkit_java::ant_plugin";
constexpr std::string_view kJavaLogTarget = "velkit_java::java_plugin";

// The extension after the last dot of the file name, as `path::extension`
// without its dot; none for names such as ".jar".
bool has_extension(std::string_view name, std::string_view extension) {
  // Examples: "Foo.java" matches "java" and "a.tar.jar" matches "jar". ".jar" does not, since its
  // dot is at index 0. "Foo.Java" does not, since the comparison is exact.
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == extension;
}

// Builds a bracketed, comma-separated list of quoted paths for the source-file log line.
std::string path_list_debug(const std::vector<std::filesystem::path>& paths) {
  std::string out = "[";
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_path(paths[i]);
  }
  return out + "]";
}

}  // namespace

bool is_ant_project(const std::filesystem::path& dir) {
  // Links are followed. A "build.xml" that is a directory does not count, but then the src/test
  // pair can still qualify the directory.
  if (detail::is_regular_file(dir / "build.xml")) return true;
  return detail::is_directory(dir / "test") && detail::is_directory(dir / "src");
}

bool is_ant_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src");
}

std::unique_ptr<ProjectDirScan> AntPlugin::new_project_dir_scan() const {
  return std::make_unique<AntProjectDirScan>();
}

std::expected<ChildOutput, JavaRunError> build_ant_project(const std::filesystem::path& project) {
  log(LogLevel::Info, kLogTarget, "building project at {}", display_path(project));
  // "ant.bat" is the launcher's name on Windows only; here the launcher is
  // always "ant", so there is nothing to choose and no "ant -version" to run.
  auto output = ChildCommand::piped("ant")
                    .with([&](ProcessSpec spec) {
                      spec.arg("compile-test");
                      spec.current_dir(project);
                      return spec;
                    })
                    .run();
  if (!output) return std::unexpected(JavaRunError::velk(std::move(output.error())));
  // Output is decoded only when debug logging is on, so large outputs are not converted for
  // nothing.
  if (log_enabled(kLogTarget, LogLevel::Debug)) {
    log(LogLevel::Debug, kLogTarget, "stdout: {}", utf8_lossy(output->stdout));
    log(LogLevel::Debug, kLogTarget, "stderr: {}", utf8_lossy(output->stderr));
  }
  // The raw bytes are written, not the decoded text. A failed write fails the call even though
  // `ant` already ran.
  if (auto w = write_to_file(output->stdout, project / "build_log.txt"); !w)
    return std::unexpected(JavaRunError::file_error(std::move(w.error())));
  if (auto w = write_to_file(output->stderr, project / "build_errors.txt"); !w)
    return std::unexpected(JavaRunError::file_error(std::move(w.error())));
  // The exit status is not checked here; a failed build is still a returned output.
  return std::move(*output);
}

std::optional<std::string> java_home_from_settings(std::string_view settings) {
  size_t start = 0;
  // `<=` lets a last line without a newline be examined too. When no newline is left, end becomes
  // the size and start passes it, which ends the loop.
  while (start <= settings.size()) {
    size_t end = settings.find('\n', start);
    if (end == std::string_view::npos) end = settings.size();
    std::string_view line = settings.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the first line holding "java.home" anywhere is used. If that line has no "=", the
    // result is none even when a later line would have matched.
    if (line.find("java.home") != std::string_view::npos) {
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) return std::nullopt;
      std::string_view value = line.substr(eq + 1);
      // Text after a second "=" is dropped. "    java.home = /opt/jdk\r" yields "/opt/jdk", and
      // "java.home = a=b" yields "a".
      value = value.substr(0, value.find('='));
      return std::string(trim_unicode_white_space(value));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::expected<std::filesystem::path, JavaRunError> find_java_home() {
  auto output = ChildCommand::piped("java")
                    .with([](ProcessSpec spec) {
                      spec.arg("-XshowSettings:properties");
                      spec.arg("-version");
                      return spec;
                    })
                    .run();
  if (!output) return std::unexpected(JavaRunError::velk(std::move(output.error())));
  // Only standard error is searched, where the launcher prints these settings; the exit status is
  // not looked at.
  const std::string settings = utf8_lossy(output->stderr);
  auto home = java_home_from_settings(settings);
  if (!home) {
    log(LogLevel::Warn, kJavaLogTarget, "No java.home found in {}", settings);
    return std::unexpected(JavaRunError::no_java_home());
  }
  return std::filesystem::path(*home);
}

std::expected<void, JavaRunError> copy_junit_runner(const std::filesystem::path& project) {
  log(LogLevel::Debug, kLogTarget, "copying VELK Junit runner");
  const auto target = project / "lib" / "testrunner" / "velk-junit-runner.jar";
  // Any existing entry is kept as it is, whatever its kind or content.
  if (detail::entry_exists(target)) {
    log(LogLevel::Debug, kLogTarget, "already exists");
    return {};
  }
  log(LogLevel::Debug, kLogTarget, "writing velk-junit-runner to {}", display_path(target));
  if (auto w = write_to_file(carried_junit_runner_jar(), target); !w)
    return std::unexpected(JavaRunError::file_error(std::move(w.error())));
  return {};
}

std::expected<std::string, JavaRunError> get_ant_class_path(const std::filesystem::path& project) {
  // Every class-path entry is absolute because it is built from the canonical project path; a
  // project that cannot be canonicalised fails the call.
  auto canonical = canonicalize(project);
  if (!canonical) return std::unexpected(JavaRunError::file_error(std::move(canonical.error())));
  const auto& c = *canonical;
  std::vector<std::filesystem::path> entries;
  // The first walk error fails the call, so a project without "lib" has no class path.
  for (auto& item : WalkDir(c / "lib")) {
    if (!item) return std::unexpected(JavaRunError::walk_dir(std::move(item.error())));
    const auto& entry = *item;
    if (has_extension(entry.file_name(), "jar") && detail::is_regular_file(entry.path()))
      entries.push_back(entry.path());
  }
  entries.push_back(c / "lib");
  entries.push_back(c / "build" / "test" / "classes");
  entries.push_back(c / "build" / "classes");
  auto home = find_java_home();
  if (!home) return std::unexpected(std::move(home.error()));
  // Looked for one level above the Java home and not normalised: a home "J/jre" gives
  // "J/jre/../lib/tools.jar".
  const auto tools = *home / ".." / "lib" / "tools.jar";
  if (detail::entry_exists(tools)) {
    entries.push_back(tools);
  } else {
    log(LogLevel::Warn, kLogTarget, "no tools.jar found; skip adding to class path");
  }
  std::string class_path;
  for (const auto& entry : entries) {
    // Entries whose native form is not valid UTF-8 are left out silently rather than failing the
    // call.
    if (!is_valid_utf8(entry.native())) continue;
    // Separators go only between entries: three entries give "a:b:c", with no trailing ":".
    if (!class_path.empty()) class_path += kClassPathSeparator;
    class_path += entry.native();
  }
  // Copied after the walk, so a runner jar written by this call is not among the listed .jar
  // files; a later call lists it.
  if (auto copied = copy_junit_runner(project); !copied)
    return std::unexpected(std::move(copied.error()));
  return class_path;
}

std::expected<std::vector<std::filesystem::path>, JavaRunError> ant_test_sources(
    const std::filesystem::path& project) {
  std::vector<std::filesystem::path> sources;
  for (auto& item : WalkDir(project / "test")) {
    if (!item) return std::unexpected(JavaRunError::walk_dir(std::move(item.error())));
    const auto name = item->file_name();
    if (has_extension(name, "java") || has_extension(name, "jar")) sources.push_back(item->path());
  }
  return sources;
}

std::expected<ExerciseDesc, JavaRunError> scan_ant_exercise(AntPlugin& plugin,
                                                            const std::filesystem::path& project,
                                                            std::string name) {
  // Checked first, so a non-Ant directory fails before any walking or virtual machine start.
  if (!is_ant_project(project)) return std::unexpected(JavaRunError::invalid_exercise(project));
  auto sources = ant_test_sources(project);
  if (!sources) return std::unexpected(std::move(sources.error()));
  auto class_path = get_ant_class_path(project);
  if (!class_path) return std::unexpected(std::move(class_path.error()));
  log(LogLevel::Info, kJavaLogTarget, "class path: {}", *class_path);
  log(LogLevel::Info, kJavaLogTarget, "source files: {}", path_list_debug(*sources));
  // Started only after sources and class path are gathered, so their failures never start a
  // virtual machine.
  auto jvm = plugin.jvm();
  if (!jvm) return std::unexpected(std::move(jvm.error()));
  auto methods = scan_tests(**jvm, std::move(*class_path), std::move(*sources));
  if (!methods) return std::unexpected(std::move(methods.error()));
  return to_exercise_desc(std::move(name), std::move(*methods));
}

std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError> run_junit_runner(
    AntPlugin& plugin, const std::filesystem::path& project, std::optional<TestTimeout> timeout) {
  log(LogLevel::Info, kLogTarget, "running tests for project at {}", display_path(project));
  // Options from the environment come first, ahead of the runner's own properties.
  std::vector<std::string> args = jvm_options_from_environment();
  args.push_back("-Dvelk.test_class_dir=" + (project / "test").string());
  // A relative name resolved in the project, the command's working directory; the same file is
  // returned as project/"results.txt".
  args.push_back("-Dvelk.results_file=results.txt");
  const auto endorsed = project / "lib/endorsed";
  if (detail::entry_exists(endorsed)) args.push_back("-Djava.endorsed.dirs=" + endorsed.string());
  // The scan walks "test", copies the runner jar if needed and may start the virtual machine
  // before anything runs.
  auto desc = scan_ant_exercise(plugin, project, project.string() + "/test");
  if (!desc) return std::unexpected(std::move(desc.error()));
  args.emplace_back("-cp");
  // Built a second time; `copy_junit_runner` now finds the jar and writes nothing.
  auto class_path = get_ant_class_path(project);
  if (!class_path) return std::unexpected(std::move(class_path.error()));
  args.push_back(std::move(*class_path));
  // The main class follows the class path, and one argument per scanned test follows it.
  args.emplace_back("lab.velk.testrunner.Main");
  for (const auto& test : desc->tests) args.push_back(junit_test_argument(test));
  if (log_enabled(kLogTarget, LogLevel::Debug)) {
    std::string joined;
    for (const auto& arg : args) joined += (joined.empty() ? "" : " ") + arg;
    log(LogLevel::Debug, kLogTarget, "java args '{}' in {}", joined, display_path(project));
  }
  ChildCommand command = ChildCommand::piped("java").with([&](ProcessSpec spec) {
    for (auto& arg : args) spec.arg(std::move(arg));
    spec.current_dir(project);
    return spec;
  });
  // Without a time-out the command runs as long as it takes.
  auto output =
      timeout ? std::move(command).run_with_timeout(timeout->duration()) : std::move(command).run();
  if (!output) return std::unexpected(JavaRunError::velk(std::move(output.error())));
  return std::pair{project / "results.txt", std::move(*output)};
}

std::expected<RunResult, FrameworkError> run_ant_tests(AntPlugin& plugin,
                                                       const std::filesystem::path& project,
                                                       std::optional<TestTimeout> timeout) {
  return run_java_tests(plugin, project, timeout);
}

std::expected<RunResult, FrameworkError> AntPlugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_ant_tests(*this, exercise_dir, timeout);
}

std::expected<ChildOutput, JavaRunError> AntPlugin::build(const std::filesystem::path& project) {
  return build_ant_project(project);
}

std::expected<std::pair<std::filesystem::path, ChildOutput>, JavaRunError>
AntPlugin::run_test_runner(const std::filesystem::path& project,
                           std::optional<TestTimeout> timeout) {
  return run_junit_runner(*this, project, timeout);
}

std::expected<const JvmContext*, JavaRunError> AntPlugin::jvm() {
  // Started at most once per plugin. A failed start leaves `jvm_` empty, so the next call tries
  // again.
  if (!jvm_) {
    auto started = start_java_plugin();
    if (!started) return std::unexpected(std::move(started.error()));
    jvm_.emplace(std::move(*started));
  }
  // The pointer stays valid as long as the plugin does, since `jvm_` is never reset afterwards.
  return &*jvm_;
}

}  // namespace velk
