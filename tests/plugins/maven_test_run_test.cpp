/*
 * Runs the Maven plugin end to end against a fake mvn script from the fixtures, steered by
 * VELK_FAKE_MVN_* environment variables, which logs each call it receives. MavenExercise builds a
 * minimal project in a temp dir, puts the fake first on PATH and keeps the data folder inside the
 * temp dir. Its run() detects and runs the plugin through the test-run wrapper. The tests check
 * the resulting RunResult, the exact sequence of mvn calls and whether the results file is removed
 * afterwards, and they cover build failure, unreadable results, a failing or timed-out test goal
 * and the fallback to a carried distribution.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "framework/plugin/test_run_wrapper.h"
#include "framework/tool_archive.h"
#include "plugins/fixture_exercise.h"
#include "plugins/java/maven_plugin.h"
#include "plugins/plugin_dispatch.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// An unset PATH yields an empty string, so the fake's directory then stands alone before the
// colon.
std::string current_path_variable() {
  const char* path = ::getenv("PATH");
  return path == nullptr ? std::string() : std::string(path);
}

// Splits at each newline and drops any text after the last one, so only lines that end count and
// empty text gives no lines.
Lines lines_of(const std::string& text) {
  Lines out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// The goal the plugin runs for tests; it must match the last entry of run_calls and the command
// shown in the failure message.
constexpr std::string_view kTestGoal = "lab.velk:velk-maven-plugin:1.12:test";

// A Maven exercise in a temp dir, with the fake mvn first on PATH and the
// local data folder (the cache's parent) inside the temp dir too.
struct MavenExercise {
  // Members are built in declaration order, and dir must come first because every path and
  // variable below is derived from it.
  testing::TempDir dir;
  fs::path path = dir / "exercise";
  fs::path data = dir / "data";
  // The fixtures' java directory holds the fake mvn and precedes the inherited PATH, so the fake
  // is found before any real Maven.
  testing::ScopedEnv search_path{
      "PATH", (testing::fixtures_dir() / "java").string() + ":" + current_path_variable()};
  testing::ScopedEnv data_home{"XDG_DATA_HOME", data.string()};
  // The log lives in this exercise's temp dir, so no exercise sees another exercise's calls.
  testing::ScopedEnv call_log{"VELK_FAKE_MVN_LOG", (dir / "mvn.log").string()};

  // A pom.xml makes detection choose Maven.
  MavenExercise() {
    dir.write("exercise/pom.xml", "<project/>\n");
    dir.write("exercise/src/main/java/App.java", "class App {}\n");
  }

  /// The fake test goal will write `text` as its results.
  [[nodiscard]] testing::ScopedEnv results_will_be(std::string_view text) const {
    // The file is written at once, but the fake only finds it while the returned variable lives,
    // so callers keep that variable in a named const.
    dir.write("given-results.json", text);
    return testing::ScopedEnv("VELK_FAKE_MVN_RESULTS", (dir / "given-results.json").string());
  }

  std::expected<RunResult, FrameworkError> run() const {
    // Detection must yield the Maven kind; run_plugin_tests then goes through the wrapper's build,
    // test and cleanup.
    auto instance = testing::must(create_language_plugin(path));
    EXPECT_EQ(instance.kind(), PluginKind::Maven);
    return run_plugin_tests(instance, path);
  }
  [[nodiscard]] fs::path results() const { return path / "target/test_output.txt"; }
  /// Each call of any mvn: its working directory and arguments, "|" between.
  [[nodiscard]] Lines calls() const { return lines_of(testing::read_all(dir / "mvn.log")); }
  /// The calls of a whole run: probe, build, probe, test goal.
  [[nodiscard]] Lines run_calls() const {
    // Probes run in the test process's working directory, while the build and the test goal run in
    // the project directory.
    const std::string here = fs::current_path().string();
    return {here + "|--batch-mode|--version",
            path.string() + "|--batch-mode|clean|compile|test-compile",
            here + "|--batch-mode|--version",
            path.string() + "|--batch-mode|" + std::string(kTestGoal)};
  }
};

TEST(MavenTestRunTest, BuildsAndTestsInTheProjectAndRemovesTheResults) {
  const MavenExercise exercise;
  const auto results = exercise.results_will_be(
      R"([{"className": "AppTest", "methodName": "adds", "pointNames": ["1.1"], "status": "PASSED"},
          {"className": "AppTest", "methodName": "subtracts", "pointNames": [], "status": "PASSED"}])");
  // The doubled backslash passes a literal backslash-n to the fake, and the expected log shows it
  // as a real newline.
  const testing::ScopedEnv out("VELK_FAKE_MVN_TEST_OUT", "Tests run: 2\\n");
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // Each name joins class and method with a space, and the logs hold stdout and then stderr.
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "AppTest adds",
                                                  .successful = true,
                                                  .points = {"1.1"},
                                                  .message = "",
                                                  .exception = {}},
                                                 {.name = "AppTest subtracts",
                                                  .successful = true,
                                                  .points = {},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = {{"stdout", "Tests run: 2\n"}, {"stderr", ""}}}));
  EXPECT_EQ(exercise.calls(), exercise.run_calls());
  // The plugin removes the results file after reading it.
  EXPECT_FALSE(fs::exists(exercise.results()));
  // A working mvn on PATH never unpacks the carried Maven (the plugin's
  // start still places the Java archives in the cache).
  EXPECT_FALSE(fs::exists(exercise.data / "velk/apache-maven"));
}

TEST(MavenTestRunTest, OutcomesOfTheRunnersResults) {
  // Each case feeds a results file to the fake's test goal and gives the RunResult the plugin must
  // build from it. A failed test sets TestsFailed and carries its message and exception lines. A
  // test still RUNNING counts as unsuccessful yet leaves the run Passed. An empty list becomes the
  // wrapper's tests-found failure.
  const struct {
    std::string name;
    std::string results;
    // Exception lines are the message, then one line per stack frame as file:line: class.method.
    // The file part is dropped when fileName is null, as in 12: AppTest.adds.
    RunResult expected;
  } cases[] = {
      {"a failure with its exception and points",
       R"([{"className": "AppTest", "methodName": "adds", "pointNames": ["1.1", "1.2"],
            "status": "FAILED", "message": "expected:<3> but was:<4>",
            "exception": {"message": "expected:<3> but was:<4>", "stackTrace": [
              {"declaringClass": "org.junit.Assert", "fileName": "Assert.java", "lineNumber": 88,
               "methodName": "fail"},
              {"declaringClass": "AppTest", "fileName": null, "lineNumber": 12, "methodName": "adds"}]}},
           {"className": "AppTest", "methodName": "other", "pointNames": ["2"], "status": "PASSED"}])",
       {.status = RunOutcome::TestsFailed,
        .test_results = {{.name = "AppTest adds",
                          .successful = false,
                          .points = {"1.1", "1.2"},
                          .message = "expected:<3> but was:<4>",
                          .exception = {"expected:<3> but was:<4>",
                                        "Assert.java:88: org.junit.Assert.fail",
                                        "12: AppTest.adds"}},
                         {.name = "AppTest other",
                          .successful = true,
                          .points = {"2"},
                          .message = "",
                          .exception = {}}},
        .logs = {{"stdout", ""}, {"stderr", ""}}}},
      {"a test still running",
       R"([{"className": "A", "methodName": "a", "pointNames": [], "status": "PASSED"},
           {"className": "A", "methodName": "b", "pointNames": [], "status": "RUNNING"}])",
       {.status = RunOutcome::Passed,
        .test_results =
            {{.name = "A a", .successful = true, .points = {}, .message = "", .exception = {}},
             {.name = "A b", .successful = false, .points = {}, .message = "", .exception = {}}},
        .logs = {{"stdout", ""}, {"stderr", ""}}}},
      // The wrapper's rule for a passed run without tests.
      {"no tests",
       "[]",
       {.status = RunOutcome::TestsFailed,
        .test_results = {tests_found_test()},
        .logs = {{"stdout", ""}, {"stderr", ""}}}},
  };
  // A fresh exercise per case keeps call logs and results files apart.
  for (const auto& c : cases) {
    const MavenExercise exercise;
    const auto results = exercise.results_will_be(c.results);
    auto result = exercise.run();
    ASSERT_TRUE(result.has_value()) << c.name << ": " << error_chain(result.error());
    EXPECT_EQ(*result, c.expected) << c.name;
    EXPECT_FALSE(fs::exists(exercise.results())) << c.name;
  }
}

TEST(MavenTestRunTest, AFailedBuildGivesItsOutputAndRunsNoTests) {
  const MavenExercise exercise;
  // A results file is placed before the run, so its survival shows that the failed build stops
  // before any results are read.
  exercise.dir.write("exercise/target/test_output.txt", "[]");
  const testing::ScopedEnv status("VELK_FAKE_MVN_BUILD_EXIT", "1");
  // The escape passes the fake a byte that is not valid UTF-8. The expected stdout holds the UTF-8
  // replacement character in its place, so build output is decoded lossily rather than failing.
  const testing::ScopedEnv out("VELK_FAKE_MVN_BUILD_OUT", "[ERROR] App.java:[1,11] \\377\\n");
  const testing::ScopedEnv err("VELK_FAKE_MVN_BUILD_ERR", "BUILD FAILURE\\n");
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // A failed build gives a CompilationFailed result, not an error, with no test results and the
  // build's output as the logs.
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::CompilationFailed,
                                .test_results = {},
                                .logs = {{"stdout", "[ERROR] App.java:[1,11] \xEF\xBF\xBD\n"},
                                         {"stderr", "BUILD FAILURE\n"}}}));
  // Only the first probe and the build run; neither the second probe nor the test goal follows.
  EXPECT_EQ(exercise.calls(), (Lines{exercise.run_calls()[0], exercise.run_calls()[1]}));
  // No results file is read or removed.
  EXPECT_EQ(testing::read_all(exercise.results()), "[]");
}

TEST(MavenTestRunTest, ResultsThatCannotBeReadAreErrors) {
  {
    // Without results_will_be the fake writes no results file.
    const MavenExercise exercise;
    // Warn level captures the warning logged when removing the missing file fails, while the
    // failed open still ends the run with an error.
    const testing::LogCapture capture(LogLevel::Warn);
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: File IO error: Failed to open file at " +
                  exercise.results().string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(capture.contains("Failed to remove test results file: Failed to remove file at " +
                                 exercise.results().string()));
  }
  {
    const MavenExercise exercise;
    // methodName is a number where a string is required, and the JSON error names the element path
    // and position.
    const auto results = exercise.results_will_be(R"([{"className": "A", "methodName": 1}])");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: JSON error in " + exercise.results().string() +
                  ": [0].methodName: invalid type: integer `1`, expected a string at line 1 "
                  "column 35");
    // The results file is removed even when its content cannot be parsed.
    EXPECT_FALSE(fs::exists(exercise.results()));
  }
}

// Reaches the child command error inside a Java plugin error of kind Velk. Any other error shape
// gives nullptr, so the caller's ASSERT_NE reports it with its debug text.
const ChildCommandError* command_error(const FrameworkError& error) {
  const auto* java = dynamic_cast<const JavaRunError*>(error.boxed());
  if (java == nullptr || java->kind() != JavaRunError::Kind::Velk) return nullptr;
  return java->framework_error()->child_command_error();
}

TEST(MavenTestRunTest, ATestGoalThatFailsOrRunsPastTheTimeOutIsAnError) {
  {
    const MavenExercise exercise;
    const auto results = exercise.results_will_be("[]");
    // A test goal that exits non-zero is an error of the run, not a TestsFailed outcome, even
    // though results are available.
    const testing::ScopedEnv status("VELK_FAKE_MVN_TEST_EXIT", "1");
    const testing::ScopedEnv out("VELK_FAKE_MVN_TEST_OUT", "Tests run: 1, Failures: 1\\n");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    const ChildCommandError* command = command_error(result.error());
    ASSERT_NE(command, nullptr) << result.error().debug();
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::Failed);
    EXPECT_EQ(command->status(), ExitStatus::exited(1));
    EXPECT_EQ(command->stdout_text(), "Tests run: 1, Failures: 1\n");
    // The message shows the command with LANG=en_US.UTF-8 set and the goal quoted.
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: Error: Failed to run command: Command LANG=en_US.UTF-8 mvn "
              "--batch-mode 'lab.velk:velk-maven-plugin:1.12:test' exited with status Exited(1)");
  }
  {
    const MavenExercise exercise;
    // The project settings give the test goal a 3000 ms limit, which the error reports back.
    exercise.dir.write("exercise/.velkproject.yml", "tests_timeout_ms: 3000\n");
    const auto results = exercise.results_will_be("[]");
    // Makes the fake sleep after printing, outlasting the limit, so the command times out.
    const testing::ScopedEnv sleep("VELK_FAKE_MVN_TEST_SLEEP", "60");
    const testing::ScopedEnv out("VELK_FAKE_MVN_TEST_OUT", "started\\n");
    auto result = exercise.run();
    ASSERT_FALSE(result.has_value());
    const ChildCommandError* command = command_error(result.error());
    ASSERT_NE(command, nullptr) << result.error().debug();
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::TimeOut);
    EXPECT_EQ(command->timeout(), std::chrono::milliseconds(3000));
    // Output printed before the time-out is kept in the error.
    EXPECT_EQ(command->stdout_text(), "started\n");
    // The results file is removed even when the goal times out.
    EXPECT_FALSE(fs::exists(exercise.results()));
  }
}

// The fake mvn, packed as the carried distribution's launcher.
std::string fake_distribution() {
  using Type = testing::ToolEntry::Type;
  // Packs the fixture's fake mvn as the only entry, an executable bin/mvn under
  // apache-maven-3.8.1, so the carried launcher logs its calls in the same way as the fake on
  // PATH.
  return testing::gzip_compress(testing::python_tar(
      {{"apache-maven-3.8.1/bin/mvn", testing::read_all(testing::fixtures_dir() / "java/mvn"),
        Type::Executable}}));
}

TEST(MavenTestRunTest, WithoutAWorkingMvnTheCarriedDistributionRuns) {
  // Built once and used both for the plugin and for the later resolve_mvn check.
  const std::string carried = fake_distribution();
  const testing::TempDir empty;
  const struct {
    std::string name;
    std::optional<std::string> search_path;  // none: the fake mvn, failing its probe
  } cases[] = {
      {"mvn fails its probe", std::nullopt},
      {"no mvn at all", empty.path().string()},
  };
  for (const auto& c : cases) {
    const MavenExercise exercise;
    // The fake's version probe now exits 1, so an mvn found on PATH counts as not working.
    const testing::ScopedEnv probe("VELK_FAKE_MVN_VERSION_EXIT", "1");
    std::optional<testing::ScopedEnv> search_path;
    // Declared after the exercise, so this PATH replaces the exercise's PATH during the run.
    if (c.search_path) search_path.emplace("PATH", *c.search_path);
    const auto results = exercise.results_will_be(
        R"([{"className": "A", "methodName": "a", "pointNames": [], "status": "PASSED"}])");
    // The plugin is built directly with the carried archive instead of through detection.
    MavenPlugin plugin(carried);
    auto result = run_maven_tests(plugin, exercise.path, std::nullopt);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << error_chain(result.error());
    EXPECT_EQ(result->status, RunOutcome::Passed) << c.name;
    const fs::path distribution = exercise.data / "velk/apache-maven";
    // A VERSION of 3.8.1 shows that the carried archive was installed into the data folder's
    // cache.
    EXPECT_EQ(testing::read_all(distribution / "VERSION"), "3.8.1") << c.name;
    Lines expected = exercise.run_calls();
    // With the fake on PATH, both failed probes reach the log. With no mvn on PATH, only the build
    // and the test goal appear, run by the carried launcher, which is the same fake script.
    if (c.search_path) {
      expected = {expected[1], expected[3]};
    }
    EXPECT_EQ(exercise.calls(), expected) << c.name;

    // Once the archive is installed, resolve_mvn returns the cached launcher even though the probe
    // still fails.
    auto mvn = resolve_mvn(carried);
    ASSERT_TRUE(mvn.has_value()) << c.name;
    EXPECT_EQ(*mvn, distribution / "bin/mvn") << c.name;
  }
}

TEST(MavenTestRunTest, WithoutAWorkingMvnAndNothingCarriedMavenIsMissing) {
  const MavenExercise exercise;
  const testing::ScopedEnv probe("VELK_FAKE_MVN_VERSION_EXIT", "1");
  // Built with nothing carried, so a failed probe leaves no fallback.
  MavenPlugin plugin(std::nullopt);
  auto result = run_maven_tests(plugin, exercise.path, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      error_chain(result.error()),
      "Error in plugin: Maven not found: mvn could not be run and this build carries no Maven "
      "distribution");
  // The data folder is never created, because nothing is unpacked or placed in it.
  EXPECT_FALSE(fs::exists(exercise.data));

  const testing::ScopedEnv works("VELK_FAKE_MVN_VERSION_EXIT", "0");
  // Once the probe succeeds, resolve_mvn returns the bare name mvn rather than a cached path.
  EXPECT_EQ(resolve_mvn(std::nullopt), fs::path("mvn"));
}

}  // namespace
}  // namespace velk
