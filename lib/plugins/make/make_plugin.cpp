/*
 * Runs the tests of a make-based exercise. It builds with target "test", then runs
 * "run-test-with-valgrind", falling back to a clean and retry or to plain "run-test". It then
 * reads the points file and the XML results and, when valgrind found errors and the settings allow
 * it, marks the affected tests. All make calls go through a `MakeCommand`, so
 * `run_make_tests_with` can be driven by another command than the system's make. It also
 * recognizes make projects on disk and inside archives; the archive scan pairs a directory holding
 * a Makefile with one holding "src", whichever entry comes first.
 */
#include "plugins/make/make_plugin.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "framework/plugin/bounded_test_result.h"
#include "framework/plugin/project_dir_in_archive.h"
#include "framework/plugin/results_file.h"
#include "framework/velk_project_yml.h"
#include "plugins/file_checks.h"
#include "plugins/make/available_points.h"
#include "plugins/make/make_test_results.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_make::plugin";

// Every make call: one target, the exercise as working directory, no
// time-out, the exit status handed back unjudged.
std::expected<ChildOutput, FrameworkError> system_make(const std::filesystem::path& exercise_dir,
                                                       std::string_view target) {
  // `with` takes the spec by value and returns it, so the target and directory are set on the copy
  // it hands back.
  return ChildCommand::piped("make")
      .with([&](ProcessSpec spec) {
        spec.arg(std::string(target));
        spec.current_dir(exercise_dir);
        return spec;
      })
      .run();
}

// Each stream is converted to text only when its level is enabled, so large output is not copied
// for a message that would be dropped.
void log_output(const ChildOutput& output, LogFormat<std::string> stdout_format,
                LogFormat<std::string> stderr_format) {
  if (log_enabled(kLogTarget, LogLevel::Trace))
    log(LogLevel::Trace, kLogTarget, stdout_format, utf8_lossy(output.stdout));
  if (log_enabled(kLogTarget, LogLevel::Debug))
    log(LogLevel::Debug, kLogTarget, stderr_format, utf8_lossy(output.stderr));
}

// Both streams become the run's logs under the keys "stdout" and "stderr".
std::unordered_map<std::string, std::string> logs_of(const ChildOutput& output) {
  return {{"stdout", utf8_lossy(output.stdout)}, {"stderr", utf8_lossy(output.stderr)}};
}

// Only an explicit `false` turns valgrind's findings off; settings that no
// longer load (the wrapper loaded them before the run) count as on.
bool valgrind_errors_fail_tests(const std::filesystem::path& exercise_dir) {
  auto settings = load_project_settings(exercise_dir);
  // A load failure and an absent setting both give true.
  return !settings || settings->fail_on_valgrind_error.value_or(true);
}

// Only a failure to start the process (Popen or FailedToRun) whose underlying I/O error is
// PermissionDenied qualifies; a make that started and then failed does not.
bool is_permission_denied_start(const FrameworkError& error) {
  const ChildCommandError* command = error.child_command_error();
  if (command == nullptr) return false;
  if (command->kind() != ChildCommandError::Kind::Popen &&
      command->kind() != ChildCommandError::Kind::FailedToRun)
    return false;
  const IoError* io = command->io_error();
  return io != nullptr && io->kind() == IoErrorKind::PermissionDenied;
}

std::expected<ChildOutput, MakeRunError> run_test_target_with(
    const MakeCommand& make, const std::filesystem::path& exercise_dir, bool with_valgrind) {
  const std::string_view target = with_valgrind ? "run-test-with-valgrind" : "run-test";
  log(LogLevel::Info, kLogTarget, "Running make {}", target);
  auto output = make(exercise_dir, target);
  // A make that could not be run is a velk error. One that ran and exited non-zero becomes
  // RunningTests or RunningTestsWithValgrind, carrying its status and stderr text, and the
  // fallback chain tells these apart.
  if (!output) return std::unexpected(MakeRunError::velk(std::move(output.error())));
  log_output(*output, "stdout: {}", "stderr: {}");
  if (!output->status.success()) {
    std::string stderr_text = utf8_lossy(output->stderr);
    return std::unexpected(
        with_valgrind
            ? MakeRunError::running_tests_with_valgrind(output->status, std::move(stderr_text))
            : MakeRunError::running_tests(output->status, std::move(stderr_text)));
  }
  return std::move(*output);
}

std::expected<void, FrameworkError> clean_with(const MakeCommand& make,
                                               const std::filesystem::path& exercise_dir) {
  // Only a failure to run make is an error; a clean that exits non-zero is logged as a warning and
  // still counts as done.
  auto output = make(exercise_dir, "clean");
  if (!output) return std::unexpected(std::move(output.error()));
  if (output->status.success()) {
    log(LogLevel::Info, kLogTarget, "Cleaned make project");
  } else {
    log(LogLevel::Warn, kLogTarget, "Cleaning make project was not successful");
  }
  return {};
}

std::expected<ChildOutput, FrameworkError> run_without_valgrind(
    const MakeCommand& make, const std::filesystem::path& exercise_dir) {
  log(LogLevel::Info, kLogTarget, "Running without valgrind");
  auto output = run_test_target_with(make, exercise_dir, false);
  if (!output) return std::unexpected(wrap_make_error(std::move(output.error())));
  return std::move(*output);
}

// `valgrind_ran` tells the caller whether a valgrind log can belong to this run.
struct TestRun {
  ChildOutput output;
  bool valgrind_ran = false;
};

// The valgrind target, and when it fails the chain of fallbacks; the
// valgrind run's own error leaves only when it is none of the known kinds.
std::expected<TestRun, FrameworkError> run_tests_with_valgrind_fallback(
    const MakeCommand& make, const std::filesystem::path& exercise_dir,
    const std::filesystem::path& valgrind_log_path) {
  auto with_valgrind = run_test_target_with(make, exercise_dir, true);
  if (with_valgrind) return TestRun{std::move(*with_valgrind), true};
  MakeRunError error = std::move(with_valgrind.error());

  // The log is read only for this warning; an unreadable or missing log is passed over silently.
  if (auto text = read_results_file(valgrind_log_path)) {
    log(LogLevel::Warn, kLogTarget, "Failed to run valgrind but a valgrind.log exists: {}",
        utf8_lossy(*text));
  }

  const FrameworkError* framework = error.framework_error();
  const bool make_ran_and_failed = error.kind() == MakeRunError::Kind::RunningTestsWithValgrind;
  const bool command_error =
      framework != nullptr && framework->kind() == FrameworkError::Kind::Command;
  if (!make_ran_and_failed && !command_error) {
    log(LogLevel::Warn, kLogTarget, "unexpected error {}", error.debug());
    return std::unexpected(wrap_make_error(std::move(error)));
  }

  // A start denied for permission gets one clean and one more valgrind run. A valgrind target that
  // ran and failed, and any other command error, go straight to "run-test".
  if (command_error && is_permission_denied_start(*framework)) {
    if (auto cleaned = clean_with(make, exercise_dir); !cleaned)
      return std::unexpected(std::move(cleaned.error()));
    auto again = run_test_target_with(make, exercise_dir, true);
    if (again) return TestRun{std::move(*again), true};
    // The retry's error is only logged; the plain run below decides the outcome.
    log(LogLevel::Error, kLogTarget, "Running with valgrind failed after trying to clean! {}",
        again.error().message());
  }

  auto without = run_without_valgrind(make, exercise_dir);
  if (!without) return std::unexpected(std::move(without.error()));
  return TestRun{std::move(*without), false};
}

// Returns a directory once it has been seen both as the parent of a file named Makefile and as the
// directory before a "src" component; the entry that completes the pair returns it. For example,
// "ex/src" then "ex/Makefile" yields "ex" at the second entry.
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

// On disk both must already exist: "src" as a directory and "Makefile" as a regular file.
bool is_make_project(const std::filesystem::path& dir) {
  return detail::is_directory(dir / "src") && detail::is_regular_file(dir / "Makefile");
}

bool is_make_student_path(const std::filesystem::path& relative) {
  return path_lies_under(relative, "src");
}

std::unique_ptr<ProjectDirScan> MakePlugin::new_project_dir_scan() const {
  return std::make_unique<MakeProjectDirScan>();
}

std::expected<ChildOutput, MakeRunError> run_test_target(const std::filesystem::path& exercise_dir,
                                                         bool with_valgrind) {
  return run_test_target_with(system_make, exercise_dir, with_valgrind);
}

std::expected<void, FrameworkError> clean_make_project(const std::filesystem::path& exercise_dir) {
  return clean_with(system_make, exercise_dir);
}

// Valgrind processes are paired with test results by index, and entries beyond the shorter list
// are left untouched. `successful` is never changed: a passing test only gets the suffix on its
// message. The run becomes TestsFailed even if no paired process has errors.
void merge_valgrind_log(RunResult& result, ValgrindLog log) {
  result.status = RunOutcome::TestsFailed;
  const size_t pairs = std::min(result.test_results.size(), log.results.size());
  for (size_t i = 0; i < pairs; ++i) {
    ValgrindResult& process = log.results[i];
    if (!process.errors) continue;
    TestResult& test = result.test_results[i];
    if (test.successful) test.message += kValgrindFailureSuffix;
    // Moved, not copied: a log at the limits holds hundreds of MiB of lines.
    test.exception.insert(test.exception.end(), std::make_move_iterator(process.log.begin()),
                          std::make_move_iterator(process.log.end()));
    // The message was cut when it was read, and the note fits in the room
    // left for it; the lines of a runaway log are cut here.
    test.exception = bounded_lines(std::move(test.exception), kTestTextBound);
  }
}

// The time-out is ignored; make runs without one.
std::expected<RunResult, FrameworkError> run_make_tests(const std::filesystem::path& exercise_dir,
                                                        std::optional<TestTimeout>) {
  return run_make_tests_with(system_make, exercise_dir);
}

std::expected<RunResult, FrameworkError> run_make_tests_with(
    const MakeCommand& make, const std::filesystem::path& exercise_dir) {
  log(LogLevel::Debug, kLogTarget, "building {}", display_path(exercise_dir));
  // A build that runs but exits non-zero is not an error: it yields CompilationFailed with the
  // build's logs and no test results.
  auto build = make(exercise_dir, "test");
  if (!build) return std::unexpected(wrap_make_error(MakeRunError::velk(std::move(build.error()))));
  log_output(*build, "stdout:\n{}", "stderr:\n{}");
  if (!build->status.success()) {
    return RunResult{
        .status = RunOutcome::CompilationFailed, .test_results = {}, .logs = logs_of(*build)};
  }

  const std::filesystem::path test_dir = exercise_dir / "test";
  const std::filesystem::path valgrind_log_path = test_dir / kValgrindLogFile;
  // A log left by an earlier run must not pass for this run's; a missing
  // one is the usual case.
  (void)remove_file(valgrind_log_path);

  // `tests` is borrowed below through the structured binding, so it must outlive `output` and
  // `valgrind_ran`.
  auto tests = run_tests_with_valgrind_fallback(make, exercise_dir, valgrind_log_path);
  if (!tests) return std::unexpected(std::move(tests.error()));
  auto& [output, valgrind_ran] = *tests;

  std::optional<ValgrindLog> valgrind;
  // The log is parsed only when valgrind actually ran this time and the settings do not turn its
  // findings off.
  if (valgrind_ran && valgrind_errors_fail_tests(exercise_dir)) {
    auto parsed = parse_valgrind_log(valgrind_log_path);
    if (!parsed) return std::unexpected(wrap_make_error(std::move(parsed.error())));
    // A log without errors changes no test: it is not held while the
    // results are read.
    if (parsed->errors) valgrind = std::move(*parsed);
  }

  // The points map is read first because the results reader takes it by value to attach points to
  // each test.
  auto points_by_test = parse_points_map(test_dir / kMakeAvailablePointsFile);
  if (!points_by_test) return std::unexpected(wrap_make_error(std::move(points_by_test.error())));

  const std::filesystem::path results_path = test_dir / kMakeTestResultsFile;
  auto file = ResultsFile::open(results_path);
  if (!file) {
    return std::unexpected(
        FrameworkError::file_error(FileError::file_open(results_path, std::move(file.error()))));
  }
  auto read = read_test_results_xml(*file, std::move(*points_by_test), logs_of(output));
  if (!read) {
    // The read error is either an I/O failure, reported as a file read on the results path, or an
    // XML error, reported as a parse error.
    if (auto* io = std::get_if<IoError>(&read.error()))
      return std::unexpected(FrameworkError::file_error(FileError::file_read(results_path, *io)));
    return std::unexpected(wrap_make_error(MakeRunError::xml_parse_error(
        results_path, std::move(std::get<MakeXmlError>(read.error())))));
  }
  RunResult result = std::move(*read);
  // Valgrind findings are merged only after all results are read, since the merge pairs them with
  // tests by position.
  if (valgrind) merge_valgrind_log(result, std::move(*valgrind));
  return result;
}

}  // namespace velk
