/*
 * Tests running C# exercises through run_csharp_tests and the plugin dispatch, with a shell script
 * named dotnet placed first on PATH. CSharpExercise points PATH, XDG_DATA_HOME, HOME and the
 * bootstrap override at a temp dir, so runner lookup returns the override path without touching a
 * cache. will_run writes the script: it records its arguments, working directory and LANG, fails
 * if its first argument is not a file, prints fixed stdout and stderr, may sleep, may copy a
 * results file into its working directory, and exits with a chosen code. will_run must come before
 * run, because run starts whatever bin/dotnet holds at the time. Tests compare RunResult values,
 * error chains, log lines and whether the results file remains.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "framework/plugin/results_file.h"
#include "plugins/csharp/csharp_plugin.h"
#include "plugins/csharp/csharp_run_error.h"
#include "plugins/csharp/csharp_runner.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/results_shapes.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// What the stand-in for the dotnet host does when started. These runs replay
// results in the runner's own format for what a real runner cannot be made
// to do (malformed files, odd exit codes, bytes that are not UTF-8);
// csharp_real_run_test.cpp runs the carried runner itself.
struct FakeRun {
  std::string stdout_bytes = {};
  std::string stderr_bytes = {};
  /// Written to ".velk_test_results.json" in the working directory.
  std::optional<std::string> results = {};
  // A non-zero exit makes the run a compilation failure whatever the results file holds.
  int exit_code = 0;
  // Sleeping happens after the output and before the results copy, so a run that is ended early
  // has printed output but left no results file.
  int sleep_seconds = 0;
};

// A C# exercise in a temp dir, tested with a fake "dotnet" first on PATH and
// the runner's entry file named by the override variable, so that no cache
// is ever touched.
struct CSharpExercise {
  testing::TempDir dir;
  fs::path path = dir / "exercise";
  fs::path bin = dir / "bin";
  fs::path dll = dir / "runner" / "Skelvo.CSharp.Bootstrap.dll";
  // The system directories follow bin so the script's sh, cat, cp and sleep are found, while
  // bin/dotnet is found before any real host.
  testing::ScopedEnv search_path{"PATH", bin.string() + ":/usr/bin:/bin"};
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  testing::ScopedEnv home{"HOME", (dir / "home").string()};
  // Points at a file that exists, so the fake host's first-argument check passes and runner lookup
  // never reaches the cache under data.
  testing::ScopedEnv bootstrap{std::string(kCSharpBootstrapPathVariable), dll.string()};

  CSharpExercise() {
    dir.write("exercise/src/App/App.csproj", "<Project />\n");
    dir.write("runner/Skelvo.CSharp.Bootstrap.dll", "runner");
  }

  /// Writes the fake host; it records its arguments, working directory and
  /// LANG in "argv", one a line.
  void will_run(const FakeRun& run) const {
    dir.write("fake/stdout", run.stdout_bytes);
    dir.write("fake/stderr", run.stderr_bytes);
    // The braces send every record to the argv file in one redirect: each argument on its own
    // line, then the working directory from pwd, then the LANG line.
    std::string script = "#!/bin/sh\n";
    script +=
        "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; pwd; printf 'LANG=%s\\n' "
        "\"$LANG\"; } > '" +
        (dir / "argv").string() + "'\n";
    // Mimics a host that cannot start the entry file: it prints a message to stderr and exits 1
    // before producing any output or results.
    script += "if [ ! -f \"$1\" ]; then echo \"fake dotnet: no file at $1\" >&2; exit 1; fi\n";
    script += "cat '" + (dir / "fake/stdout").string() + "'\n";
    script += "cat '" + (dir / "fake/stderr").string() + "' >&2\n";
    if (run.sleep_seconds > 0) script += "sleep " + std::to_string(run.sleep_seconds) + "\n";
    if (run.results) {
      dir.write("fake/results.json", *run.results);
      script += "cp '" + (dir / "fake/results.json").string() + "' .velk_test_results.json\n";
    }
    script += "exit " + std::to_string(run.exit_code) + "\n";
    // Making the script executable lets the PATH lookup start it.
    const fs::path dotnet = dir.write("bin/dotnet", script);
    ::chmod(dotnet.c_str(), 0755);
  }

  [[nodiscard]] fs::path results() const { return path / kCSharpResultsFileName; }
  [[nodiscard]] std::string argv() const { return testing::read_all(dir / "argv"); }

  // Calls the C# runner directly, skipping the dispatch and the default wrapper. No timeout is
  // given unless the caller passes one.
  std::expected<RunResult, FrameworkError> run(std::optional<TestTimeout> timeout = {}) const {
    return run_csharp_tests(path, timeout);
  }
  /// Through the dispatch and the default wrapper, as a user's run goes.
  std::expected<RunResult, FrameworkError> run_as_plugin() const {
    // must fails the test if no plugin can be created for the exercise.
    auto instance = testing::must(create_language_plugin(path));
    EXPECT_EQ(instance.kind(), PluginKind::CSharp);
    return run_plugin_tests(instance, path);
  }
};

// Unboxes the plugin error as a CSharpRunError. If the error is of another kind, the test records
// a failure and gets a static cache_dir error, so the returned reference stays valid.
const CSharpRunError& csharp_error(const FrameworkError& error) {
  EXPECT_EQ(error.kind(), FrameworkError::Kind::Plugin) << error.debug();
  const auto* inner = dynamic_cast<const CSharpRunError*>(error.boxed());
  if (inner == nullptr) {
    ADD_FAILURE() << "not a CSharpRunError: " << error.debug();
    static const CSharpRunError none = CSharpRunError::cache_dir();
    return none;
  }
  return *inner;
}

std::unordered_map<std::string, std::string> logs(std::string out, std::string err) {
  return {{"stdout", std::move(out)}, {"stderr", std::move(err)}};
}

TEST(CSharpTestRunTest, ThePluginStartsTheHostWithTheEntryFileInTheExercise) {
  const CSharpExercise exercise;
  exercise.will_run({.stdout_bytes = "Running tests\n",
                     .stderr_bytes = "",
                     .results = R"([{"Name": "AddTest", "Passed": true, "Message": "",
                                     "Points": ["1.1"], "ErrorStackTrace": []}])",
                     .exit_code = 0,
                     .sleep_seconds = 0});
  // A results file of an earlier run is gone before the host starts.
  exercise.dir.write("exercise/.velk_test_results.json", "[]");
  auto result = exercise.run_as_plugin();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // The host gets two arguments, the dll path and "--run-tests". The third line is pwd, which
  // shows the host runs in the exercise directory. LANG is set to en_US.UTF-8 for the child.
  EXPECT_EQ(exercise.argv(), exercise.dll.string() + "\n--run-tests\n" + exercise.path.string() +
                                 "\nLANG=en_US.UTF-8\n");
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "AddTest",
                                                  .successful = true,
                                                  .points = {"1.1"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = logs("Running tests\n", "")}));
  // The results file is removed once it has been read.
  EXPECT_FALSE(fs::exists(exercise.results()));
}

// A point named by a failed test is taken from every test. With T2 failing on "1.2", T1's
// ["1.1","1.2","1.1"] becomes ["1.1","1.1"] with its duplicate kept, and T2 keeps nothing. Status
// is TestsFailed even though the host exits 0.
TEST(CSharpTestRunTest, AFailedTestTakesItsPointsFromEveryTest) {
  const CSharpExercise exercise;
  // T3 comes as an array of the five values; the unknown key is skipped and
  // what follows the list is never looked at.
  exercise.will_run({.stdout_bytes = "",
                     .stderr_bytes = "",
                     .results = R"([
      {"Name": "T1", "Passed": true, "Message": "", "Points": ["1.1", "1.2", "1.1"],
       "ErrorStackTrace": [], "Duration": {"ms": [1, null]}},
      {"Name": "T2", "Passed": false, "Message": "Assert.Equal() Failure\nExpected: 3",
       "Points": ["1.2"],
       "ErrorStackTrace": ["   at AppTests.T2() in /ex/test/AppTests.cs:line 12", "   at X"]},
      ["T3", true, "", ["1.3"], []]
    ] trailing text {)",
                     .exit_code = 0,
                     .sleep_seconds = 0});
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::TestsFailed,
                                .test_results = {{.name = "T1",
                                                  .successful = true,
                                                  .points = {"1.1", "1.1"},
                                                  .message = "",
                                                  .exception = {}},
                                                 {.name = "T2",
                                                  .successful = false,
                                                  .points = {},
                                                  .message = "Assert.Equal() Failure\nExpected: 3",
                                                  .exception = {"   at AppTests.T2() in "
                                                                "/ex/test/AppTests.cs:line 12",
                                                                "   at X"}},
                                                 {.name = "T3",
                                                  .successful = true,
                                                  .points = {"1.3"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = logs("", "")}));
  EXPECT_FALSE(fs::exists(exercise.results()));
}

// An empty list is Passed when the runner is called directly. The wrapper turns the same empty
// list into TestsFailed with a single synthetic "Tests found test".
TEST(CSharpTestRunTest, AnEmptyListPassesHereAndFailsThroughTheWrapper) {
  const CSharpExercise exercise;
  exercise.will_run({.results = "[]"});
  auto direct = exercise.run();
  ASSERT_TRUE(direct.has_value()) << error_chain(direct.error());
  EXPECT_EQ(*direct,
            (RunResult{.status = RunOutcome::Passed, .test_results = {}, .logs = logs("", "")}));

  auto wrapped = exercise.run_as_plugin();
  ASSERT_TRUE(wrapped.has_value()) << error_chain(wrapped.error());
  EXPECT_EQ(wrapped->status, RunOutcome::TestsFailed);
  ASSERT_EQ(wrapped->test_results.size(), 1u);
  EXPECT_EQ(wrapped->test_results[0].name, "Tests found test");
}

// Decode errors give the path to the bad field plus a line and column. They cover a missing key, a
// wrong type, key case, a duplicate key, an array form without five elements, a top-level map and
// an empty file.
TEST(CSharpTestRunTest, ResultsThatDoNotDecodeNameTheFieldAndStay) {
  const struct {
    std::string results;
    std::string reason;
  } cases[] = {
      {R"([{"Name": "a", "Passed": true, "Message": "", "Points": []}])",
       "[0]: missing field `ErrorStackTrace` at line 1 column 59"},
      {R"([{"Name": "a", "Passed": true, "Message": null, "Points": [], "ErrorStackTrace": []}])",
       "[0].Message: invalid type: null, expected a string at line 1 column 46"},
      {R"([{"name": "a", "Passed": true, "Message": "", "Points": [], "ErrorStackTrace": []}])",
       "[0]: missing field `Name` at line 1 column 82"},
      {R"([{"Name": "a", "Passed": true, "Message": "", "Points": [1], "ErrorStackTrace": []}])",
       "[0].Points[0]: invalid type: integer `1`, expected a string at line 1 column 58"},
      {R"([{"Name": "a", "Name": "b", "Passed": true}])",
       "[0]: duplicate field `Name` at line 1 column 21"},
      {R"([["a", true, ""]])",
       "[0]: invalid length 3, expected struct CSTestResult with 5 elements at line 1 column 16"},
      {R"({"Name": "a"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.results);
    const CSharpExercise exercise;
    exercise.will_run({.results = c.results});
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    const CSharpRunError& error = csharp_error(result.error());
    EXPECT_EQ(error.kind(), CSharpRunError::Kind::ParseTestResults);
    EXPECT_EQ(error_chain(result.error()), "Error in plugin: Failed to parse test results at " +
                                               exercise.results().string() + ": " + c.reason);
    // A file that fails to parse is left unchanged so it can be inspected.
    EXPECT_EQ(testing::read_all(exercise.results()), c.results);
  }
}

// A file of millions of tiny values is refused past the item limit, before
// they are held, with an error naming the file and the limit; a file at the
// limit is read whole.
TEST(CSharpTestRunTest, ResultsPastTheItemLimitAreRefused) {
  // The shared helper makes results texts at and past the limit. This lambda runs each one through
  // a fresh exercise and supplies the expected error prefix.
  testing::expect_item_limit_kept("csharp", [](const std::string& text) {
    const CSharpExercise exercise;
    exercise.will_run({.results = text});
    return testing::ShapedRun{
        testing::with_chain(exercise.run()),
        "Error in plugin: Failed to parse test results at " + exercise.results().string() + ": "};
  });
}

// Exit 0 with no results file gives MissingTestResults. Both streams are appended to the message
// on indented, labelled lines, and bytes that are not UTF-8 become U+FFFD.
TEST(CSharpTestRunTest, ACleanExitWithoutResultsShowsTheOutputDecoded) {
  const CSharpExercise exercise;
  exercise.will_run({.stdout_bytes = "half \xff done\n", .stderr_bytes = "warn\n"});
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(csharp_error(result.error()).kind(), CSharpRunError::Kind::MissingTestResults);
  EXPECT_EQ(error_chain(result.error()),
            "Error in plugin: Failed to locate test results at " + exercise.results().string() +
                "\n    stdout: half \xEF\xBF\xBD done\n\n    stderr: warn\n");
}

// A non-zero exit never reads the results file, here not even JSON, and leaves it in place. The
// output is decoded lossily: the bad lead byte becomes U+FFFD and "(" is kept.
TEST(CSharpTestRunTest, ANonZeroExitIsACompilationFailureAndLeavesTheResults) {
  const CSharpExercise exercise;
  exercise.will_run({.stdout_bytes = "Build FAILED. \xc3\x28\n",
                     .stderr_bytes = "error CS1002: ; expected\n",
                     .results = "not even JSON",
                     .exit_code = 1});
  const testing::LogCapture capture(LogLevel::Trace);
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(
      *result,
      (RunResult{.status = RunOutcome::CompilationFailed,
                 .test_results = {},
                 .logs = logs("Build FAILED. \xEF\xBF\xBD(\n", "error CS1002: ; expected\n")}));
  EXPECT_TRUE(fs::exists(exercise.results()));
  std::vector<std::pair<LogLevel, std::string>> plugin_lines;
  for (const auto& line : capture.lines()) {
    // The override's "using bootstrap" line is filtered out, so only the output logging is
    // checked: stdout at Warn, stderr at Error.
    if (line.target == "velkit_csharp::plugin" && !line.message.starts_with("using bootstrap"))
      plugin_lines.emplace_back(line.level, line.message);
  }
  EXPECT_EQ(plugin_lines, (std::vector<std::pair<LogLevel, std::string>>{
                              {LogLevel::Warn, "stdout: Build FAILED. \xEF\xBF\xBD(\n"},
                              {LogLevel::Error, "stderr: error CS1002: ; expected\n"},
                          }));

  // The next run removes what this one left.
  exercise.will_run({.results = R"([["t", true, "", [], []]])"});
  auto next = exercise.run();
  ASSERT_TRUE(next.has_value()) << error_chain(next.error());
  EXPECT_EQ(next->status, RunOutcome::Passed);
}

TEST(CSharpTestRunTest, AnEntryFileThatDoesNotExistReachesTheHostAllTheSame) {
  const CSharpExercise exercise;
  const fs::path missing = exercise.dir / "nowhere" / "Skelvo.CSharp.Bootstrap.dll";
  const testing::ScopedEnv bootstrap(std::string(kCSharpBootstrapPathVariable), missing.string());
  exercise.will_run({.results = "[]"});
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // The override path is passed to the host unchecked, as the first line the host recorded.
  EXPECT_EQ(exercise.argv().substr(0, missing.string().size() + 1), missing.string() + "\n");
  EXPECT_EQ(*result,
            (RunResult{.status = RunOutcome::CompilationFailed,
                       .test_results = {},
                       .logs = logs("", "fake dotnet: no file at " + missing.string() + "\n")}));
  // No data folder appears, so the missing file did not send the lookup to the cache.
  EXPECT_FALSE(fs::exists(exercise.dir / "data"));
}

TEST(CSharpTestRunTest, ATimeOutIsAFailedTestWithTheOutputSoFar) {
  const CSharpExercise exercise;
  // The project's timeout of 3000 ms is read on the plugin path, well below the script's 60-second
  // sleep.
  exercise.dir.write("exercise/.velkproject.yml", "tests_timeout_ms: 3000\n");
  exercise.will_run({.stdout_bytes = "started\n",
                     .stderr_bytes = "slow\n",
                     .results = "[]",
                     .exit_code = 0,
                     .sleep_seconds = 60});
  const auto started = std::chrono::steady_clock::now();
  auto result = exercise.run_as_plugin();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // Far below the sleep: the host was ended, not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The timeout becomes a single failed "Timeout test" carrying the output so far. No results file
  // is left, since the script never reached its copy.
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::TestsFailed,
                                .test_results = {{.name = "Timeout test",
                                                  .successful = false,
                                                  .points = {},
                                                  .message = "Tests timed out.\nMake sure you "
                                                             "don't have an infinite loop in "
                                                             "your code.",
                                                  .exception = {}}},
                                .logs = logs("started\n", "slow\n")}));
  EXPECT_FALSE(fs::exists(exercise.results()));
}

TEST(CSharpTestRunTest, FailuresOutsideTheRunnersResults) {
  {
    // No host on the search path: the command runner's error, unchanged.
    const CSharpExercise exercise;
    // will_run was not called, so bin holds no dotnet. With PATH set to bin alone, the command
    // runner's NotFound comes through as a Command error.
    const testing::ScopedEnv only_bin("PATH", exercise.bin.string());
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command);
    EXPECT_EQ(result.error().child_command_error()->kind(), ChildCommandError::Kind::NotFound);
  }
  {
    // A stale results file that cannot be removed stops the run unboxed,
    // before the host starts.
    const CSharpExercise exercise;
    exercise.will_run({.results = "[]"});
    // A directory at the results path makes removal fail with EISDIR. The missing argv file shows
    // the host was never started.
    exercise.dir.write("exercise/.velk_test_results.json/inside", "");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), FrameworkError::Kind::FileError);
    EXPECT_EQ(error_chain(result.error()), "File IO error: Failed to remove file at " +
                                               exercise.results().string() +
                                               ": Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(exercise.dir / "argv"));
  }
  {
    // The runner cannot be located: its error boxed, the host never started.
    const CSharpExercise exercise;
    exercise.will_run({.results = "[]"});
    // Unsets the override only for this block; the fixture's value comes back when the block ends.
    const testing::ScopedEnv unset(std::string(kCSharpBootstrapPathVariable), std::nullopt);
    auto result = exercise.run();
    if (carried_csharp_runner()) {
      // This build carries one: it lands in the temp dir's cache.
      ASSERT_TRUE(result.has_value()) << error_chain(result.error());
      EXPECT_TRUE(exercise.argv().starts_with(
          (exercise.dir / "data/velk/velk-csharp-runner/Skelvo.CSharp.Bootstrap.dll").string()));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(csharp_error(result.error()).kind(), CSharpRunError::Kind::NoCarriedRunner);
      EXPECT_EQ(error_chain(result.error()),
                "Error in plugin: This build of velk carries no C# test runner: set "
                "VELK_CSHARP_BOOTSTRAP_PATH to the path of the runner's "
                "Skelvo.CSharp.Bootstrap.dll");
      EXPECT_FALSE(fs::exists(exercise.dir / "argv"));
    }
  }
}

// The real host, when the machine has one, given an entry file that does not
// exist: the failed start is a compilation failure like any other non-zero
// exit.
TEST(CSharpTestRunTest, RealDotnetHostWithoutARunner) {
  // Skips the test when no dotnet is installed. The real host cannot load a missing dll and exits
  // non-zero, which the plugin reports as CompilationFailed with no test results.
  VELK_REQUIRE_PROGRAM("dotnet");
  const testing::TempDir dir;
  dir.write("exercise/src/App.csproj", "<Project />\n");
  const testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  const testing::ScopedEnv bootstrap(std::string(kCSharpBootstrapPathVariable),
                                     (dir / "missing.dll").string());
  auto result = run_csharp_tests(dir / "exercise", TestTimeout{60, 0});
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::CompilationFailed);
  EXPECT_TRUE(result->test_results.empty());
}

}  // namespace
}  // namespace velk
