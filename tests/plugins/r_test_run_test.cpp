/*
 * Runs the R plugin end to end against an Rscript script from the fixtures directory, placed first
 * on PATH and steered by VELK_FAKE_R_* variables. These set the results it hands over, what it
 * prints, its exit status, a sleep, and a file where it records its arguments. RExercise owns a
 * temp dir holding the exercise and the PATH override for its lifetime. A test writes the results
 * text, holds the ScopedEnv from results_given, then calls run(), which creates the plugin for the
 * exercise and runs it. Tests cover the command line, outcomes, missing and undecodable results,
 * the item limit, runner failures, and a results path that cannot be cleared. One test runs the
 * real Rscript when installed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "framework/plugin/results_file.h"
#include "plugins/fixture_exercise.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/r/r_plugin.h"
#include "plugins/r/r_run_error.h"
#include "plugins/results_shapes.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/required_program.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Two passing tests with one point each; several tests use it as a results file that decodes
// cleanly.
constexpr std::string_view kPassingResults =
    R"({"runStatus": "success", "backtrace": [], "testResults": [
         {"status": "pass", "name": "adds", "message": "", "backtrace": [], "points": ["r1"]},
         {"status": "pass", "name": "subtracts", "message": "", "backtrace": [], "points": ["r2"]}]})";

// An unset PATH becomes an empty string, so the search path built from it still starts with the
// fixtures directory.
std::string current_path_variable() {
  const char* path = ::getenv("PATH");
  return path == nullptr ? std::string() : std::string(path);
}

// An R exercise in a temp dir, tested with the fake Rscript first on PATH.
struct RExercise {
  // Members initialise in declaration order: path is built from dir and must stay after it.
  // search_path restores PATH when the exercise is destroyed.
  testing::TempDir dir;
  fs::path path = dir / "exercise";
  // The fixtures' r directory comes before the inherited PATH, so a plain "Rscript" lookup finds
  // the fixture script.
  testing::ScopedEnv search_path{
      "PATH", (testing::fixtures_dir() / "r").string() + ":" + current_path_variable()};

  // Gives the exercise one R source under R/; run() then expects the plugin created for the
  // directory to be of kind R.
  RExercise() { dir.write("exercise/R/add.R", "add <- function(a, b) a + b\n"); }

  /// The fake runner will hand over `text` as its results.
  void results_will_be(std::string_view text) const { dir.write("given-results.json", text); }
  // nodiscard because the variable is set only while the returned ScopedEnv lives; a discarded
  // result would unset it before run() is called.
  [[nodiscard]] testing::ScopedEnv results_given() const {
    return testing::ScopedEnv("VELK_FAKE_R_RESULTS", (dir / "given-results.json").string());
  }

  // Goes through plugin creation and dispatch rather than calling run_r_tests directly, so the
  // path a caller takes is the one tested.
  std::expected<RunResult, FrameworkError> run() const {
    auto instance = testing::must(create_language_plugin(path));
    EXPECT_EQ(instance.kind(), PluginKind::R);
    return run_plugin_tests(instance, path);
  }
  // The file the runner writes inside the exercise, which the plugin reads and then removes on
  // success.
  [[nodiscard]] fs::path results() const { return path / kRResultsFileName; }
};

// Checks that the error is a plugin error holding an RRunError and returns it. If not, the test
// failure is recorded and a function-local static RRunError is returned, so callers can still call
// kind() instead of dereferencing null.
const RRunError& r_error(const FrameworkError& error) {
  EXPECT_EQ(error.kind(), FrameworkError::Kind::Plugin) << error.debug();
  const auto* inner = dynamic_cast<const RRunError*>(error.boxed());
  if (inner == nullptr) {
    ADD_FAILURE() << "not an RRunError: " << error.debug();
    static const RRunError none = RRunError::file_error(FileError::no_file_name(""));
    return none;
  }
  return *inner;
}

// The args file records one argument per line: "-e", the expression exactly as built (single
// quotes kept, no shell quoting added), then the exercise path.
TEST(RTestRunTest, TheExpressionReachesRscriptWithoutQuotes) {
  EXPECT_EQ(r_test_expression(), "library('velkRtestrunner');run_tests()");
  const RExercise exercise;
  exercise.results_will_be(kPassingResults);
  const auto given = exercise.results_given();
  const testing::ScopedEnv args("VELK_FAKE_R_ARGS", (exercise.dir / "args").string());
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(testing::read_all(exercise.dir / "args"),
            "-e\nlibrary('velkRtestrunner');run_tests()\n" + exercise.path.string() + "\n");
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "adds",
                                                  .successful = true,
                                                  .points = {"r1"},
                                                  .message = "",
                                                  .exception = {}},
                                                 {.name = "subtracts",
                                                  .successful = true,
                                                  .points = {"r2"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = {}}));
  // A successful read deletes the results file.
  EXPECT_FALSE(fs::exists(exercise.results()));
}

// These outcomes come from the whole run, not only conversion. An empty successful run gives
// TestsFailed with one test named "Tests found test", where convert_r_run_result alone gives
// Passed.
TEST(RTestRunTest, OutcomesOfTheRunnersResults) {
  const struct {
    std::string results;
    RunOutcome status;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::string> logs;
  } cases[] = {
      {R"({"runStatus": "sourcing_failed", "backtrace": ["Error in source", "  at R/add.R:1"],
           "testResults": [
             {"status": "fail", "name": "a", "message": "m", "backtrace": ["x"], "points": []},
             {"status": "pass", "name": "b", "message": "", "backtrace": [], "points": ["p"]}]})",
       RunOutcome::CompilationFailed,
       {"a", "b"},
       {{"compiler_output", "Error in source\n  at R/add.R:1\n"}}},
      {R"({"runStatus": "success", "backtrace": [], "testResults": [
             {"status": "fail", "name": "a", "message": "m", "backtrace": [], "points": []}]})",
       RunOutcome::TestsFailed,
       {"a"},
       {}},
      // The wrapper's rule for a passed run without tests.
      {R"({"runStatus": "success", "backtrace": [], "testResults": []})",
       RunOutcome::TestsFailed,
       {"Tests found test"},
       {}},
  };
  // A fresh exercise per case, so no results file or environment variable carries over between
  // cases.
  for (const auto& c : cases) {
    const RExercise exercise;
    exercise.results_will_be(c.results);
    const auto given = exercise.results_given();
    auto result = exercise.run();
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    EXPECT_EQ(result->status, c.status);
    std::vector<std::string> names;
    for (const auto& t : result->test_results) names.push_back(t.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(result->logs, c.logs);
  }
}

// No VELK_FAKE_R_RESULTS is set, so the runner writes no results. The file planted beforehand must
// be removed first, or it would be read as this run's results.
TEST(RTestRunTest, MissingResultsShowTheOutputDecoded) {
  const RExercise exercise;
  // A results file from an earlier run is gone before the runner starts.
  exercise.dir.write("exercise/.results.json", kPassingResults);
  // The escapes come out as a newline and a byte that is not valid UTF-8. The error shows that
  // byte as U+FFFD (EF BF BD) rather than failing on it.
  const testing::ScopedEnv output("VELK_FAKE_R_OUTPUT", "half \\377 done\\n");
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(r_error(result.error()).kind(), RRunError::Kind::MissingTestResults);
  // The error carries stdout and stderr, each labelled on its own indented line; stderr is empty
  // here.
  EXPECT_EQ(error_chain(result.error()),
            "Error in plugin: Failed to locate test results at " + exercise.results().string() +
                "\n    stdout: half \xEF\xBF\xBD done\n\n    stderr: ");
}

// "Pass" is not an accepted variant, so decoding fails with the same path-and-position message the
// decoder gives on its own, wrapped with the file's path.
TEST(RTestRunTest, AFileThatDoesNotDecodeIsLoggedAndKept) {
  const RExercise exercise;
  const std::string text =
      R"({"runStatus": "success", "backtrace": [], "testResults": [{"status": "Pass", "name": "t", "message": "", "backtrace": [], "points": []}]})";
  exercise.results_will_be(text);
  const auto given = exercise.results_given();
  const testing::LogCapture capture(LogLevel::Error);
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(r_error(result.error()).kind(), RRunError::Kind::JsonDeserialize);
  EXPECT_EQ(error_chain(result.error()),
            "Error in plugin: Failed to deserialize file " + exercise.results().string() +
                " into JSON: testResults[0].status: unknown variant `Pass`, expected `pass` or "
                "`fail` at line 1 column 75");
  // Unlike a successful read, the results file is left in place when it does not decode.
  EXPECT_TRUE(fs::exists(exercise.results()));
  const auto lines = capture.lines();
  // Exactly one error-level line is logged, under the target shown, holding the raw file text
  // after a fixed prefix.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].target, "velkit_r::plugin");
  EXPECT_EQ(lines[0].message, "Failed to deserialize json " + text);
}

// A file of millions of tiny values is refused past the item limit, before
// they are held, with an error naming the file and the limit; a file at the
// limit is read whole.
TEST(RTestRunTest, ResultsPastTheItemLimitAreRefused) {
  // Each shaped text becomes the runner's results. A refusal must start with the plugin's
  // deserialize message naming this exercise's results file.
  testing::expect_item_limit_kept("r", [](const std::string& text) {
    const RExercise exercise;
    exercise.results_will_be(text);
    const auto given = exercise.results_given();
    return testing::ShapedRun{testing::with_chain(exercise.run()),
                              "Error in plugin: Failed to deserialize file " +
                                  exercise.results().string() + " into JSON: "};
  });
}

// Three failures of the runner itself come back as Command errors: a non-zero exit, a timeout, and
// no Rscript on PATH.
TEST(RTestRunTest, RunnerFailuresComeUnchanged) {
  {
    const RExercise exercise;
    exercise.results_will_be(kPassingResults);
    const auto given = exercise.results_given();
    // The runner exits 1 even though it wrote passing results; the exit status wins and the
    // results are not read.
    const testing::ScopedEnv exit_status("VELK_FAKE_R_EXIT", "1");
    const testing::ScopedEnv output("VELK_FAKE_R_OUTPUT", "Error in library\\n");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command);
    const ChildCommandError* command = result.error().child_command_error();
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::Failed);
    EXPECT_EQ(command->status(), ExitStatus::exited(1));
    EXPECT_EQ(command->stdout_text(), "Error in library\n");
    // What the runner wrote stays for the next run to remove.
    EXPECT_TRUE(fs::exists(exercise.results()));
  }
  {
    const RExercise exercise;
    // tests_timeout_ms in the project file sets the timeout that the error reports, and the runner
    // sleeps past it.
    exercise.dir.write("exercise/.velkproject.yml", "tests_timeout_ms: 3000\n");
    const testing::ScopedEnv sleep("VELK_FAKE_R_SLEEP", "60");
    const testing::ScopedEnv output("VELK_FAKE_R_OUTPUT", "started\\n");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command);
    const ChildCommandError* command = result.error().child_command_error();
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::TimeOut);
    EXPECT_EQ(command->timeout(), std::chrono::milliseconds(3000));
    // Output written before the timeout is kept in the error.
    EXPECT_EQ(command->stdout_text(), "started\n");
  }
  {
    const testing::TempDir dir;
    dir.write("exercise/R/add.R", "");
    // PATH names a directory that is never created, so no Rscript can be found.
    const testing::ScopedEnv search_path("PATH", (dir / "empty").string());
    // Called directly with no timeout, bypassing plugin creation.
    auto result = run_r_tests(dir / "exercise", std::nullopt);
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command);
    EXPECT_EQ(result.error().child_command_error()->kind(), ChildCommandError::Kind::NotFound);
  }
}

// A non-empty directory stands at the results path. Its removal fails with EISDIR, and the run
// stops with a FileError.
TEST(RTestRunTest, AStaleResultsFileThatCannotBeRemovedStopsTheRun) {
  const RExercise exercise;
  fs::create_directories(exercise.results() / "inside");
  const testing::ScopedEnv args("VELK_FAKE_R_ARGS", (exercise.dir / "args").string());
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FrameworkError::Kind::FileError);
  EXPECT_EQ(error_chain(result.error()), "File IO error: Failed to remove file at " +
                                             exercise.results().string() +
                                             ": Is a directory (os error 21)");
  // No args file shows that Rscript was never started: the stale results are cleared before the
  // runner is launched.
  EXPECT_FALSE(fs::exists(exercise.dir / "args"));
}

// One run with the real R when the machine has it, with a runner package of
// our own that writes a fixed result.
TEST(RTestRunTest, RealRscriptEvaluatesTheExpression) {
  // Skips the test when Rscript is not on the machine.
  VELK_REQUIRE_PROGRAM("Rscript");
  const testing::TempDir dir;
  // Builds a minimal package whose run_tests writes .results.json in the working directory.
  // Finding that file in the exercise shows Rscript is run from the exercise directory.
  dir.write(
      "pkg/velkRtestrunner/DESCRIPTION",
      "Package: velkRtestrunner\nVersion: 0.1\nTitle: Test runner stand-in\n"
      "Description: Writes a fixed result.\nLicense: MIT\n"
      "Authors@R: person('velk', 'tests', role = c('aut', 'cre'), email = 'x@example.org')\n");
  dir.write("pkg/velkRtestrunner/NAMESPACE", "export(run_tests)\n");
  dir.write("pkg/velkRtestrunner/R/run_tests.R",
            "run_tests <- function() {\n"
            "  writeLines('{\"runStatus\": \"success\", \"backtrace\": [], \"testResults\": "
            "[{\"status\": \"pass\", \"name\": \"real R\", \"message\": \"\", \"backtrace\": [], "
            "\"points\": [\"r1\"]}]}', '.results.json')\n"
            "}\n");
  fs::create_directories(dir / "lib");
  // The package is installed into the temp lib with docs, HTML and multiarch builds turned off;
  // the output is printed if the install fails.
  const auto installed =
      testing::run_command({"R", "CMD", "INSTALL", "--no-docs", "--no-html", "--no-multiarch", "-l",
                            (dir / "lib").string(), (dir / "pkg/velkRtestrunner").string()});
  ASSERT_EQ(installed.exit_code, 0) << installed.output;
  // R_LIBS makes the temp lib visible, so the expression's library('velkRtestrunner') loads the
  // package installed above.
  const testing::ScopedEnv libs("R_LIBS", (dir / "lib").string());
  dir.write("exercise/R/add.R", "add <- function(a, b) a + b\n");
  auto result = run_r_tests(dir / "exercise", TestTimeout{60, 0});
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "real R",
                                                  .successful = true,
                                                  .points = {"r1"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = {}}));
}

}  // namespace
}  // namespace velk
