/*
 * Hooks C# exercises into the plugin framework. It recognises a project by a .csproj under src,
 * decides which relative paths belong to the student, finds the project folder among archive
 * entries, and runs the tests. A run clears the results file and starts the runner DLL under
 * dotnet in the exercise directory. Time-outs and non-zero exits become RunResults; otherwise the
 * JSON the runner wrote is parsed, then removed. Every RunResult built here carries the run's
 * stdout and stderr.
 */
#include "plugins/csharp/csharp_plugin.h"

#include <algorithm>
#include <span>

#include "framework/child_command.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/results_file.h"
#include "plugins/csharp/csharp_run_error.h"
#include "plugins/csharp/csharp_runner.h"
#include "plugins/csharp/csharp_test_result.h"
#include "plugins/file_checks.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"
#include "util/walk_dir.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_csharp::plugin";

std::unexpected<FrameworkError> plugin_failure(CSharpRunError error) {
  return std::unexpected(FrameworkError::plugin(std::move(error)));
}

// A time-out is not an error to the caller: it becomes a TestsFailed result with one failing test,
// plus whatever output the error captured.
RunResult timed_out_run(const ChildCommandError& time_out) {
  return RunResult{
      .status = RunOutcome::TestsFailed,
      .test_results = {TestResult{
          .name = "Timeout test",
          .successful = false,
          .points = {},
          .message = "Tests timed out.\nMake sure you don't have an infinite loop in your code.",
          .exception = {},
      }},
      .logs = {{"stdout", time_out.stdout_text()}, {"stderr", time_out.stderr_text()}},
  };
}

class CSharpProjectDirScan final : public ProjectDirScan {
 public:
  // Skips directories, entries without the csproj extension, and paths that
  // path_has_macosx_component flags.
  std::expected<std::optional<std::filesystem::path>, FrameworkError> project_dir_of_entry(
      const std::filesystem::path& path, ArchiveEntry& entry) override {
    if (!entry.is_file() || !path_has_extension(path, "csproj") ||
        path_has_macosx_component(path)) {
      return std::nullopt;
    }
    const auto project_file_dir = path_parent(path);
    if (!project_file_dir) return std::nullopt;
    // The .csproj's own folder is tried first, then that folder's parent; a .csproj with no parent
    // folder gives no project.
    if (auto dir = parent_of_named_file(*project_file_dir, "src")) return dir;
    if (auto grandparent = path_parent(*project_file_dir))
      return parent_of_named_file(*grandparent, "src");
    return std::nullopt;
  }
};

}  // namespace

// Walk items that fail to read are skipped rather than ending the check.
bool is_csharp_project(const std::filesystem::path& dir) {
  WalkDir walk(dir / "src", WalkOptions{.max_depth = 2});
  for (auto& item : walk) {
    if (item && path_has_extension(item->path(), "csproj")) return true;
  }
  return false;
}

// "src/App/Program.cs" gives true, "src/bin/x.dll" false, and "src/App/App.csproj" false.
// "src/bin" alone gives true, since only directories above the last component are checked.
bool is_csharp_student_path(const std::filesystem::path& relative) {
  const auto components = path_components(relative);
  if (components.empty() || components[0] != "src") return false;
  // Safe to take end() - 1 because the check above rejected an empty list.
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

std::expected<RunResult, FrameworkError> run_csharp_tests(const std::filesystem::path& exercise_dir,
                                                          std::optional<TestTimeout> timeout) {
  const auto results_path = exercise_dir / kCSharpResultsFileName;
  // A file left by an earlier run must never pass for this run's results.
  if (detail::entry_exists(results_path)) {
    if (auto removed = remove_file(results_path); !removed)
      return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  }

  // A runner that cannot be located is returned boxed as a plugin error, before anything is
  // started.
  auto dll = locate_runner_dll();
  if (!dll) return plugin_failure(std::move(dll.error()));

  ChildCommand command = ChildCommand::piped("dotnet").with([&](ProcessSpec spec) {
    spec.arg(dll->native());
    spec.arg("--run-tests");
    spec.current_dir(exercise_dir);
    return spec;
  });
  auto output =
      timeout ? std::move(command).run_with_timeout(timeout->duration()) : std::move(command).run();
  if (!output) {
    // Only the time-out kind turns into a result; a command that could not start or failed
    // otherwise goes up unchanged.
    const ChildCommandError* command_error = output.error().child_command_error();
    if (command_error != nullptr && command_error->kind() == ChildCommandError::Kind::TimeOut)
      return timed_out_run(*command_error);
    return std::unexpected(std::move(output.error()));
  }

  std::string stdout_text = utf8_lossy(output->stdout);
  std::string stderr_text = utf8_lossy(output->stderr);
  // Any non-zero exit counts as failed compilation, with both streams logged at warning and error
  // level.
  if (!output->status.success()) {
    log(LogLevel::Warn, kLogTarget, "stdout: {}", stdout_text);
    log(LogLevel::Error, kLogTarget, "stderr: {}", stderr_text);
    return RunResult{
        .status = RunOutcome::CompilationFailed,
        .test_results = {},
        .logs = {{"stdout", std::move(stdout_text)}, {"stderr", std::move(stderr_text)}},
    };
  }
  log(LogLevel::Trace, kLogTarget, "stdout: {}", stdout_text);
  log(LogLevel::Debug, kLogTarget, "stderr: {}", stderr_text);

  // A clean exit without the file is an error that carries both output streams for diagnosis.
  if (!detail::entry_exists(results_path)) {
    return plugin_failure(CSharpRunError::missing_test_results(results_path, std::move(stdout_text),
                                                               std::move(stderr_text)));
  }
  log(LogLevel::Debug, kLogTarget, "parsing C# test results");
  auto file = ResultsFile::open(results_path);
  if (!file) {
    return plugin_failure(
        CSharpRunError::file_error(FileError::file_open(results_path, std::move(file.error()))));
  }
  auto records = read_cs_test_results(*file);
  if (!records) {
    return plugin_failure(
        CSharpRunError::parse_test_results(results_path, std::move(records.error())));
  }
  RunResult result = convert_cs_test_results(std::move(*records));
  result.logs = {{"stdout", std::move(stdout_text)}, {"stderr", std::move(stderr_text)}};
  // Removal comes only after a successful parse, so a file that fails to parse stays behind. A
  // failed removal discards the parsed result.
  if (auto removed = remove_file(results_path); !removed)
    return std::unexpected(FrameworkError::file_error(std::move(removed.error())));
  return result;
}

std::expected<RunResult, FrameworkError> CSharpPlugin::run_timed_tests(
    const std::filesystem::path& exercise_dir, std::optional<TestTimeout> timeout) {
  return run_csharp_tests(exercise_dir, timeout);
}

}  // namespace velk
