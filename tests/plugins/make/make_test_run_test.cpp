/*
 * Tests the make plugin's test run in four groups. Real runs of fixture exercises use the
 * machine's make, valgrind and cc. Scripted Makefiles echo text or copy prepared files to drive
 * each step of run_make_tests. A scripted MakeCommand hands out one reply per make call to walk
 * the fallback chain after a failed valgrind target. Direct calls of merge_valgrind_log test the
 * merge. The run's order is: the "test" build target, then "run-test-with-valgrind", possibly
 * "clean" and a retry, then "run-test", and only then the results XML, points file and valgrind
 * log are read.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <functional>

#include "framework/plugin/results_file.h"
#include "plugins/fixture_exercise.h"
#include "plugins/make/make_exercise.h"
#include "plugins/make/make_plugin.h"
#include "plugins/make/xml_markup_bounds.h"
#include "plugins/plugin_dispatch.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// Unwraps a plugin error to its MakeRunError. The checks are EXPECTs, so the calling test goes on
// and gets nullptr when the box holds another type; callers then ASSERT_NE on the result before
// using it.
const MakeRunError* make_error(const FrameworkError& error) {
  EXPECT_EQ(error.kind(), FrameworkError::Kind::Plugin) << error.debug();
  const auto* inner = dynamic_cast<const MakeRunError*>(error.boxed());
  EXPECT_NE(inner, nullptr) << "not a MakeRunError: " << error.debug();
  return inner;
}

// Keeps only the messages the plugin logs under its own target at levels up to Info, so expected
// log sequences are not disturbed by debug lines or other components.
std::vector<std::string> plugin_log(const testing::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& line : capture.lines()) {
    if (line.target == "velkit_make::plugin" && line.level <= LogLevel::Info)
      lines.push_back(line.message);
  }
  return lines;
}

// Builds a string of `times` copies of `unit`; for example " a" repeated kResultsItemLimit + 1
// times gives a points line one item past the limit.
std::string repeated(std::string_view unit, uint64_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (uint64_t i = 0; i < times; ++i) text += unit;
  return text;
}

// The result a passing check yields after conversion: message "Passed" and no exception lines,
// with the points the points file gives that test.
TestResult passed_test(std::string name, std::vector<std::string> points) {
  return {.name = std::move(name),
          .successful = true,
          .points = std::move(points),
          .message = "Passed",
          .exception = {}};
}

// ---------------------------------------------------------------------------
// Real runs of the fixture exercises with the machine's make and valgrind.

class MakeRealRunTest : public ::testing::Test {
 protected:
  // Real runs need make, valgrind and a C compiler named cc on the search path.
  void SetUp() override {
    VELK_REQUIRE_PROGRAM("make");
    VELK_REQUIRE_PROGRAM("valgrind");
    VELK_REQUIRE_PROGRAM("cc");
  }

  // Copies the named fixture into the exercise directory and goes through plugin detection and the
  // generic dispatch, so these tests also confirm the directory is recognised as a make project.
  std::expected<RunResult, FrameworkError> run(std::string_view exercise) {
    testing::copy_make_exercise(exercise, path);
    auto instance = testing::must(create_language_plugin(path));
    EXPECT_EQ(instance.kind(), PluginKind::Make);
    return run_plugin_tests(instance, path);
  }

  // path lies inside dir, and gtest builds a new fixture for each test, so every test starts from
  // a fresh exercise directory.
  testing::TempDir dir;
  fs::path path = dir / "exercise";
};

TEST_F(MakeRealRunTest, PassingTestsUnderValgrind) {
  auto result = run("passing");
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // Results follow the XML's order, with points from the points file; stdout holds the command
  // make echoed for the valgrind target and stderr is empty.
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {passed_test("add adds", {"1.1", "1.2"}),
                                                 passed_test("subtract subtracts", {"1.3"})},
                                .logs = {{"stdout",
                                          "valgrind --leak-check=full --log-file=test/valgrind.log "
                                          "./test/velk_tests\n"},
                                         {"stderr", ""}}}));
  // The plugin leaves the runner's files in place.
  EXPECT_TRUE(fs::exists(path / "test/velk_test_results.xml"));
  EXPECT_TRUE(fs::exists(path / "test/velk_available_points.txt"));
  EXPECT_TRUE(fs::exists(path / "test/valgrind.log"));
}

TEST_F(MakeRealRunTest, AFailingTest) {
  auto result = run("failing");
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  // The failing test keeps its points, and its message is the failure text the check wrote into
  // the results XML.
  EXPECT_EQ(result->test_results, (std::vector<TestResult>{passed_test("add adds", {"1.1", "1.2"}),
                                                           {.name = "subtract subtracts",
                                                            .successful = false,
                                                            .points = {"1.3"},
                                                            .message = "subtract(5, 3) should be 2",
                                                            .exception = {}}}));
}

TEST_F(MakeRealRunTest, ACompileErrorStopsBeforeTheTests) {
  auto result = run("compile_error");
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // The build target failed, so the status is CompilationFailed with no results and only the
  // build's two logs.
  EXPECT_EQ(result->status, RunOutcome::CompilationFailed);
  EXPECT_TRUE(result->test_results.empty());
  ASSERT_EQ(result->logs.size(), 2u);
  // stdout is the compiler command make echoed while building the test binary.
  EXPECT_EQ(result->logs.at("stdout"),
            "cc -std=c11 -g -O0 -Wall -Isrc -Itest -o test/velk_tests src/calc.c test/tests.c "
            "test/velk_check.c\n");
  // stderr carries both the compiler's diagnostic for the broken source and make's own error line.
  EXPECT_NE(result->logs.at("stderr").find("src/calc.c:3:"), std::string::npos)
      << result->logs.at("stderr");
  EXPECT_NE(result->logs.at("stderr").find("make: *** [Makefile:"), std::string::npos);
  // Neither valgrind nor the test runner ran, so neither file was created.
  EXPECT_FALSE(fs::exists(path / "test/valgrind.log"));
  EXPECT_FALSE(fs::exists(path / "test/velk_test_results.xml"));
}

TEST_F(MakeRealRunTest, ALeakFailsTheRunButNoTestsVerdict) {
  auto result = run("leaking");
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // A leak fails the run as a whole, but the test's own verdict stays successful; only its message
  // and exception lines change.
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 2u);
  EXPECT_EQ(result->test_results[0], passed_test("add adds", {"1.1", "1.2"}));

  const TestResult& leaking = result->test_results[1];
  EXPECT_TRUE(leaking.successful);
  // The suffix is appended to the message the test already had.
  EXPECT_EQ(leaking.message, std::string("Passed") + std::string(kValgrindFailureSuffix));
  ASSERT_FALSE(leaking.exception.empty());
  // The lines of the test's own process: one marker throughout, the leak,
  // and its error summary last.
  const std::string marker = leaking.exception[0].substr(0, leaking.exception[0].find("== ") + 2);
  // rfind at position 0 is a prefix test: every attached line must come from the same process.
  for (const auto& line : leaking.exception) EXPECT_EQ(line.rfind(marker, 0), 0u) << line;
  EXPECT_TRUE(std::ranges::any_of(leaking.exception, [](const std::string& line) {
    return line.find("definitely lost in loss record") != std::string::npos;
  }));
  EXPECT_NE(leaking.exception.back().find("ERROR SUMMARY: 1 errors"), std::string::npos);
}

TEST_F(MakeRealRunTest, AFailingValgrindTargetFallsBackToThePlainRun) {
  // A log from an earlier run is gone before valgrind starts, so it never
  // shows in the warning of the failed valgrind run.
  dir.write("exercise/test/valgrind.log", "==1== STALE\n");
  const testing::LogCapture capture;
  // In this fixture the valgrind target fails, so the plugin runs the plain target instead.
  auto result = run("valgrind_fails");
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {passed_test("add adds", {"1.1", "1.2"}),
                                                 passed_test("subtract subtracts", {"1.3"})},
                                .logs = {{"stdout", "./test/velk_tests\n"}, {"stderr", ""}}}));
  // The stale log was removed before valgrind started, and the failed valgrind target wrote none.
  EXPECT_FALSE(fs::exists(path / "test/valgrind.log"));
  EXPECT_EQ(plugin_log(capture), (Lines{"Running make run-test-with-valgrind",
                                        "Running without valgrind", "Running make run-test"}));
}

// ---------------------------------------------------------------------------
// The run's steps with scripted make targets: each target runs the given
// shell lines; the result files are written by the test beforehand or
// copied from given/ by a target.

struct Targets {
  // Each default target succeeds silently. The leading "@" stops make from echoing the command, so
  // stdout holds only what the commands print.
  std::string build = "@true";
  // The valgrind target copies a log the test prepared with valgrind_log_will_be; without that
  // file the cp fails.
  std::string valgrind = "@cp given/valgrind.log test/valgrind.log";
  std::string plain = "@true";
  std::string clean = "@true";
};

// Three tests with ids t1 to t3; the second fails and the third has an empty message. The points
// file written by write_exercise gives points only to t1 and t3.
constexpr std::string_view kTwoTestsXml =
    "<testsuites><datetime>d</datetime><suite><title>s</title>"
    "<test result='success' path='p' fn='f' id='t1' iteration='0' duration='0'>"
    "<description>first</description><message>ok</message></test>"
    "<test result='failure' path='p' fn='f' id='t2' iteration='0' duration='0'>"
    "<description>second</description><message>bad</message></test>"
    "<test result='success' path='p' fn='f' id='t3' iteration='0' duration='0'>"
    "<description>third</description><message></message></test>"
    "</suite><duration>1</duration></testsuites>";

constexpr std::string_view kOnePassedTestXml =
    "<testsuites><datetime>d</datetime><suite><title>s</title>"
    "<test result='success' path='p' fn='f' id='t1' iteration='0' duration='0'>"
    "<description>first</description><message>ok</message></test>"
    "</suite><duration>1</duration></testsuites>";

// Only pid 1 appears: the first process is treated as the header, so its errors pair with no test.
constexpr std::string_view kValgrindHeaderOnly =
    "==1== Memcheck\n==1== ERROR SUMMARY: 5 errors from 1 contexts\n";
// Pid 1 is the header. Pids 2 and 3 pair with the first and second tests by order of appearance,
// and only pid 3 reports errors. The trailing pid 1 line checks that the header's lines are kept
// out of the per-test processes.
constexpr std::string_view kValgrindSecondProcessLeaks =
    "==1== Memcheck\n==2== ERROR SUMMARY: 0 errors\n==3== definitely lost\n"
    "==3== ERROR SUMMARY: 1 errors\n==1== ERROR SUMMARY: 0 errors\n";

class MakeTestRunTest : public ::testing::Test {
 protected:
  // These tests script every target with shell lines, so only make is needed.
  void SetUp() override { VELK_REQUIRE_PROGRAM("make"); }

  // Writes relative to the current path member, which WhenValgrindFindingsDoNotCount reassigns per
  // case; binary mode keeps the bytes exact.
  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((path / relative).parent_path());
    std::ofstream(path / relative, std::ios::binary) << text;
  }

  void write_exercise(const Targets& targets, bool with_results = true) {
    write("Makefile", "test:\n\t" + targets.build + "\nrun-test-with-valgrind:\n\t" +
                          targets.valgrind + "\nrun-test:\n\t" + targets.plain + "\nclean:\n\t" +
                          targets.clean + "\n.PHONY: test run-test-with-valgrind run-test clean\n");
    fs::create_directories(path / "src");
    fs::create_directories(path / "test");
    // The results are written before the run, standing where the test runner would leave them.
    if (with_results) {
      write("test/velk_test_results.xml", kTwoTestsXml);
      // Each line is "[test] [id]" followed by that test's points; t3 gets two points and t2 gets
      // none.
      write("test/velk_available_points.txt", "[test] [t1] p1\n[test] [t3] p3a p3b\n");
    }
  }
  void valgrind_log_will_be(std::string_view text) const { write("given/valgrind.log", text); }

  // Calls run_make_tests directly, bypassing plugin detection; the timeout defaults to none.
  std::expected<RunResult, FrameworkError> run(std::optional<TestTimeout> timeout = {}) {
    return run_make_tests(path, timeout);
  }

  testing::TempDir dir;
  fs::path path = dir / "exercise";
};

TEST_F(MakeTestRunTest, ABuildFailureReadsNoResultFile) {
  // The build prints to both streams and exits 1; the valgrind target would leave a marker file if
  // it ever started.
  write_exercise(
      {.build = "@echo building; echo broken >&2; exit 1", .valgrind = "@touch valgrind-started"});
  // A results file that would not parse shows the run never reads it after a failed build.
  write("test/velk_test_results.xml", "not xml");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(*result,
            (RunResult{.status = RunOutcome::CompilationFailed,
                       .test_results = {},
                       .logs = {{"stdout", "building\n"},
                                {"stderr", "broken\nmake: *** [Makefile:2: test] Error 1\n"}}}));
  EXPECT_FALSE(fs::exists(path / "valgrind-started"));
}

TEST_F(MakeTestRunTest, ValgrindFindingsPairWithTestsByPosition) {
  // The 0xFF byte is not valid UTF-8; the expected stderr shows it replaced in the captured log
  // instead of failing the run.
  write_exercise({.valgrind = "@cp given/valgrind.log test/valgrind.log; echo ran; echo \xFF >&2"});
  valgrind_log_will_be(kValgrindSecondProcessLeaks);
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // Pid 2, without errors, pairs with "first"; pid 3 pairs with "second" and attaches its two
  // lines. "second" already failed, so its message keeps "bad" without the suffix. The status is
  // TestsFailed, and "second" has no points because the points file lists none for t2.
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::TestsFailed,
                                .test_results = {{.name = "first",
                                                  .successful = true,
                                                  .points = {"p1"},
                                                  .message = "ok",
                                                  .exception = {}},
                                                 {.name = "second",
                                                  .successful = false,
                                                  .points = {},
                                                  .message = "bad",
                                                  .exception = {"==3== definitely lost",
                                                                "==3== ERROR SUMMARY: 1 errors"}},
                                                 {.name = "third",
                                                  .successful = true,
                                                  .points = {"p3a", "p3b"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = {{"stdout", "ran\n"}, {"stderr", "\xEF\xBF\xBD\n"}}}));
}

TEST_F(MakeTestRunTest, WhenValgrindFindingsDoNotCount) {
  const struct {
    std::string_view name;
    // The bare string literals in the cases convert to the optional field.
    std::string settings;  // empty: no settings file
    std::optional<std::string_view> valgrind_log;
  } cases[] = {
      {"fail_on_valgrind_error false ignores errors", "fail_on_valgrind_error: false\n",
       kValgrindSecondProcessLeaks},
      {"fail_on_valgrind_error false ignores a missing log", "fail_on_valgrind_error: false\n",
       std::nullopt},
      {"only the header process has errors", "", kValgrindHeaderOnly},
      {"fail_on_valgrind_error true and no errors", "fail_on_valgrind_error: true\n",
       "==1== a\n==2== ERROR SUMMARY: 0 errors\n"},
  };
  // Each case gets its own temporary directory. Reassigning path makes write, write_exercise and
  // run act on it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir case_dir;
    path = case_dir / "exercise";
    write_exercise(
        {.valgrind = c.valgrind_log ? "@cp given/valgrind.log test/valgrind.log" : "@true"});
    if (c.valgrind_log) write("given/valgrind.log", *c.valgrind_log);
    // Settings are read from .velkproject.yml in the exercise directory.
    if (!c.settings.empty()) write(".velkproject.yml", c.settings);
    write("test/velk_test_results.xml", kOnePassedTestXml);
    auto result = run();
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    // Every case ends as a plain pass with no valgrind lines; the logs are empty because the
    // targets print nothing.
    EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                  .test_results = {{.name = "first",
                                                    .successful = true,
                                                    .points = {"p1"},
                                                    .message = "ok",
                                                    .exception = {}}},
                                  .logs = {{"stdout", ""}, {"stderr", ""}}}));
  }
}

TEST_F(MakeTestRunTest, SettingsThatNoLongerLoadCountValgrindIn) {
  write_exercise({});
  valgrind_log_will_be(kValgrindSecondProcessLeaks);
  // An unclosed flow sequence makes the settings file fail to parse.
  write(".velkproject.yml", "fail_on_valgrind_error: [\n");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // Despite the broken settings, the findings of pid 3 still reach the second test.
  EXPECT_EQ(result->test_results[1].exception,
            (Lines{"==3== definitely lost", "==3== ERROR SUMMARY: 1 errors"}));
}

TEST_F(MakeTestRunTest, AFailedValgrindTargetFallsBackWithoutParsingItsLog) {
  // The valgrind target leaves a log with errors but exits 1; the plain target prints on both
  // streams.
  write_exercise({.valgrind = "@cp given/valgrind.log test/valgrind.log; exit 1",
                  .plain = "@echo plain; echo plain-err >&2"});
  valgrind_log_will_be(kValgrindSecondProcessLeaks);
  const testing::LogCapture capture;
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  // The logs come only from the plain run.
  EXPECT_EQ(result->logs, (std::unordered_map<std::string, std::string>{
                              {"stdout", "plain\n"}, {"stderr", "plain-err\n"}}));
  // The leftover log is not merged, so no test gets valgrind lines.
  for (const auto& test : result->test_results) EXPECT_TRUE(test.exception.empty());
  // The leftover log's full text appears in a warning before the fallback to the plain run.
  EXPECT_EQ(plugin_log(capture), (Lines{"Running make run-test-with-valgrind",
                                        "Failed to run valgrind but a valgrind.log exists: " +
                                            std::string(kValgrindSecondProcessLeaks),
                                        "Running without valgrind", "Running make run-test"}));
}

TEST_F(MakeTestRunTest, BothTestTargetsFailing) {
  // Both test targets exit 1; make itself then exits with status 2.
  write_exercise({.valgrind = "@exit 1", .plain = "@echo plain-err >&2; exit 1"});
  auto result = run();
  ASSERT_FALSE(result.has_value());
  const MakeRunError* error = make_error(result.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind(), MakeRunError::Kind::RunningTests);
  EXPECT_EQ(error->status(), ExitStatus::exited(2));
  EXPECT_EQ(error_chain(result.error()),
            "Error in plugin: Failed to run tests without valgrind. Exit code: Exited(2), stderr: "
            "plain-err\nmake: *** [Makefile:6: run-test] Error 1\n");
}

TEST_F(MakeTestRunTest, MissingOrBrokenResultFiles) {
  const fs::path test_dir = path / "test";
  // The suffix the OS error for a missing file adds to each message.
  const std::string enoent = ": No such file or directory (os error 2)";
  std::string too_many_attributes = "<testsuites><suite><test";
  // Builds attributes a0 through a{limit}, one more than kXmlAttributeLimit allows on a single
  // element.
  for (size_t i = 0; i <= kXmlAttributeLimit; ++i) too_many_attributes += fmt::format(" a{}=''", i);
  too_many_attributes += "/></suite></testsuites>";
  const struct {
    std::string_view name;
    std::string_view remove;  // a result file to remove first
    std::string_view xml;     // replaces the XML results when not empty
    std::string_view valgrind_target;
    FrameworkError::Kind kind;
    std::string chain;
    std::string points = {};  // replaces the points file when not empty
  } cases[] = {
      {"no points file, even with the XML", "velk_available_points.txt", "",
       "@cp given/valgrind.log test/valgrind.log", FrameworkError::Kind::Plugin,
       "Error in plugin: File IO error: Failed to open file at " +
           (test_dir / "velk_available_points.txt").string() + enoent},
      {"no XML results come unwrapped", "velk_test_results.xml", "",
       "@cp given/valgrind.log test/valgrind.log", FrameworkError::Kind::FileError,
       "File IO error: Failed to open file at " + (test_dir / "velk_test_results.xml").string() +
           enoent},
      {"XML results that do not parse", "", "<testsuites><datetime/></testsuites>",
       "@cp given/valgrind.log test/valgrind.log", FrameworkError::Kind::Plugin,
       "Error in plugin: Failed to parse XML at " + (test_dir / "velk_test_results.xml").string() +
           ": custom: missing field `suite`"},
      {"XML results past a bound of the parser", "", too_many_attributes,
       "@cp given/valgrind.log test/valgrind.log", FrameworkError::Kind::Plugin,
       "Error in plugin: Failed to parse XML at " + (test_dir / "velk_test_results.xml").string() +
           ": the element `test` has more than 256 attributes, the most a results file may give "
           "one element"},
      {"valgrind ran but wrote no log", "", "", "@true", FrameworkError::Kind::Plugin,
       "Error in plugin: File IO error: Failed to open file at " +
           (test_dir / "valgrind.log").string() + enoent},
      {"a log without pids", "", "", "@echo noise > test/valgrind.log",
       FrameworkError::Kind::Plugin,
       "Error in plugin: Failed to parse valgrind logs: could not find pids"},
      {"a points file of more points than the item limit", "", "",
       "@cp given/valgrind.log test/valgrind.log", FrameworkError::Kind::Plugin,
       "Error in plugin: File IO error: Failed to read file at " +
           (test_dir / "velk_available_points.txt").string() + ": " +
           results_too_many_items("points").message(),
       "[test] [t1]" + repeated(" a", kResultsItemLimit + 1) + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the whole exercise clears whatever the previous case wrote.
    fs::remove_all(path);
    write_exercise({.valgrind = std::string(c.valgrind_target)});
    // The header-only log parses, so any error comes from the case's own change.
    valgrind_log_will_be(kValgrindHeaderOnly);
    if (!c.remove.empty()) fs::remove(test_dir / c.remove);
    if (!c.xml.empty()) write("test/velk_test_results.xml", c.xml);
    if (!c.points.empty()) write("test/velk_available_points.txt", c.points);
    auto result = run();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(error_chain(result.error()), c.chain);
  }
}

// The run ignores the timeout: a build that sleeps 0.3 s against a 1 ns limit still yields all
// three results.
TEST_F(MakeTestRunTest, TheTimeOutIsNotUsed) {
  write_exercise({.build = "@sleep 0.3"});
  valgrind_log_will_be(kValgrindHeaderOnly);
  auto result = run(TestTimeout{.seconds = 0, .nanoseconds = 1});
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->test_results.size(), 3u);
}

TEST_F(MakeTestRunTest, MakeThatCannotStart) {
  write_exercise({});
  {
    // PATH points at a directory that does not exist, so make cannot be found at all.
    const testing::ScopedEnv search_path("PATH", (dir / "no-programs").string());
    auto result = run();
    ASSERT_FALSE(result.has_value());
    const MakeRunError* error = make_error(result.error());
    ASSERT_NE(error, nullptr);
    // The command error arrives boxed in a MakeRunError of kind Velk.
    EXPECT_EQ(error->kind(), MakeRunError::Kind::Velk);
    EXPECT_EQ(error->framework_error()->child_command_error()->kind(),
              ChildCommandError::Kind::NotFound);
    // The failing command's text includes the LANG setting passed to make.
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: Failed to run command: The executable for command LANG=en_US.UTF-8 "
              "make test could not be found. Please make sure you have installed it correctly.: "
              "No such file or directory (os error 2)");
  }
  {
    // A make that loses its execute permission after the build: the
    // valgrind target cannot start, and neither can the clean target,
    // whose error comes unwrapped.
    testing::write_executable(dir / "bin/make",
                              "#!/bin/sh\ncase \"$1\" in test) /bin/chmod -x \"$0\";; esac\n");
    // The only make on PATH now is the script. It succeeds for "test" and removes its own execute
    // permission, so every later start fails with PermissionDenied.
    const testing::ScopedEnv search_path("PATH", (dir / "bin").string());
    auto result = run();
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command) << result.error().debug();
    const ChildCommandError* command = result.error().child_command_error();
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::FailedToRun);
    ASSERT_NE(command->io_error(), nullptr);
    EXPECT_EQ(command->io_error()->kind(), IoErrorKind::PermissionDenied);
    // The valgrind start failure led to the clean target, whose own start failure ended the run.
    EXPECT_NE(command->command().find("make clean"), std::string::npos) << command->command();
  }
}

TEST_F(MakeTestRunTest, CleanTarget) {
  write_exercise({.clean = "@touch cleaned"});
  const testing::LogCapture capture;
  // A successful clean target runs its recipe and logs "Cleaned make project".
  ASSERT_TRUE(clean_make_project(path).has_value());
  EXPECT_TRUE(fs::exists(path / "cleaned"));
  // A clean target exiting 3 still counts as success for the caller; only the log line differs.
  write_exercise({.clean = "@exit 3"});
  ASSERT_TRUE(clean_make_project(path).has_value());
  EXPECT_EQ(plugin_log(capture),
            (Lines{"Cleaned make project", "Cleaning make project was not successful"}));
}

// ---------------------------------------------------------------------------
// The fallback chain after a valgrind target that fails, with make calls
// scripted one by one (the runner's start failures cannot be forced on a
// real make).

using MakeReply = std::function<std::expected<ChildOutput, FrameworkError>()>;

// A reply for a make that ran and finished. The lambda captures by value because it is called
// after the helper returns.
MakeReply exits(uint32_t code, std::string stdout_text = "", std::string stderr_text = "") {
  return [=] {
    return std::expected<ChildOutput, FrameworkError>(ChildOutput{
        .status = ExitStatus::exited(code), .stdout = stdout_text, .stderr = stderr_text});
  };
}

// A reply for a make that could not start, carrying an IoError built from the errno. Popen and
// NotFound use their own constructors, and any other kind becomes FailedToRun.
MakeReply cannot_start(ChildCommandError::Kind kind, int error_number) {
  return [=]() -> std::expected<ChildOutput, FrameworkError> {
    const IoError error = IoError::from_errno(error_number);
    switch (kind) {
      case ChildCommandError::Kind::Popen:
        return std::unexpected(FrameworkError::command(ChildCommandError::popen("make", error)));
      case ChildCommandError::Kind::NotFound:
        return std::unexpected(
            FrameworkError::command(ChildCommandError::not_found("make", error)));
      default:
        return std::unexpected(
            FrameworkError::command(ChildCommandError::failed_to_run("make", error)));
    }
  };
}

TEST(MakeFallbackChainTest, StartFailuresOfTheValgrindTarget) {
  const std::string_view vg = "run-test-with-valgrind";
  // Logged when the retry after a clean still fails; the retry in the second case exits 2 with "vg
  // broke" on stderr.
  const std::string retry_failed =
      "Running with valgrind failed after trying to clean! Failed to run tests with valgrind. "
      "Exit code: Exited(2), stderr: vg broke";
  const struct {
    std::string_view name;
    std::vector<MakeReply> replies;  // after the build's
    std::vector<std::string_view> targets;
    bool valgrind_counts;
    Lines log;  // the plugin's lines up to Info
  } cases[] = {
      {"permission denied: cleaned, and the retry runs valgrind",
       {cannot_start(ChildCommandError::Kind::FailedToRun, EACCES), exits(0), exits(0, "again\n")},
       {"test", vg, "clean", vg},
       true,
       {"Running make run-test-with-valgrind", "Cleaned make project",
        "Running make run-test-with-valgrind"}},
      {"permission denied in Popen: the retry fails and the plain run counts",
       {cannot_start(ChildCommandError::Kind::Popen, EACCES), exits(1), exits(2, "", "vg broke"),
        exits(0)},
       {"test", vg, "clean", vg, "run-test"},
       false,
       {"Running make run-test-with-valgrind", "Cleaning make project was not successful",
        "Running make run-test-with-valgrind", retry_failed, "Running without valgrind",
        "Running make run-test"}},
      {"make not found: straight to the plain run",
       {cannot_start(ChildCommandError::Kind::NotFound, ENOENT), exits(0)},
       {"test", vg, "run-test"},
       false,
       {"Running make run-test-with-valgrind", "Running without valgrind",
        "Running make run-test"}},
      {"another start failure: straight to the plain run",
       {cannot_start(ChildCommandError::Kind::FailedToRun, EIO), exits(0)},
       {"test", vg, "run-test"},
       false,
       {"Running make run-test-with-valgrind", "Running without valgrind",
        "Running make run-test"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    dir.write("test/velk_test_results.xml", kTwoTestsXml);
    dir.write("test/velk_available_points.txt", "");
    // targets records each target asked for; next indexes the reply to hand out.
    std::vector<std::string> targets;
    size_t next = 0;
    const MakeCommand make = [&](const fs::path& exercise, std::string_view target) {
      EXPECT_EQ(exercise, dir.path());
      targets.emplace_back(target);
      // Whenever valgrind gets to run, it leaves a log with findings.
      if (target == "run-test-with-valgrind")
        dir.write("test/valgrind.log", kValgrindSecondProcessLeaks);
      // The build always succeeds and consumes no reply.
      if (target == "test") return exits(0)();
      // Calls beyond the scripted replies return exit code 99, which the targets and next checks
      // then expose.
      return next < c.replies.size() ? c.replies[next++]() : exits(99)();
    };
    const testing::LogCapture capture;
    auto result = run_make_tests_with(make, dir.path());
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    EXPECT_EQ(targets, std::vector<std::string>(c.targets.begin(), c.targets.end()));
    EXPECT_EQ(next, c.replies.size());
    // Only a counted valgrind run attaches pid 3's lines to the second test.
    EXPECT_EQ(result->test_results[1].exception.empty(), !c.valgrind_counts);
    Lines log = plugin_log(capture);
    // Drops the warning about a leftover log, whose text depends on the log's contents.
    std::erase_if(log, [](const std::string& line) {
      return line.starts_with("Failed to run valgrind but a valgrind.log exists: ");
    });
    EXPECT_EQ(log, c.log);
  }
}

TEST(MakeFallbackChainTest, ErrorsThatEndTheChain) {
  const testing::TempDir dir;
  dir.write("test/velk_test_results.xml", kTwoTestsXml);
  dir.write("test/velk_available_points.txt", "");
  // Each call starts its reply count afresh; the valgrind target writes no log here.
  auto run_with = [&](std::vector<MakeReply> replies) {
    size_t next = 0;
    const MakeCommand make = [&](const fs::path&, std::string_view target) {
      if (target == "test") return exits(0)();
      return next < replies.size() ? replies[next++]() : exits(99)();
    };
    return run_make_tests_with(make, dir.path());
  };
  {
    // A runner error of another kind than a command's leaves as it is, boxed.
    const testing::LogCapture capture;
    // A failure of a kind other than a command error from the valgrind call ends the chain at
    // once.
    auto result = run_with({[] {
      return std::expected<ChildOutput, FrameworkError>(
          std::unexpected(FrameworkError::no_project_dir_in_archive()));
    }});
    ASSERT_FALSE(result.has_value());
    const MakeRunError* error = make_error(result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), MakeRunError::Kind::Velk);
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: No project directory found in archive");
    // The plugin logs the unexpected error before returning it.
    EXPECT_EQ(plugin_log(capture), (Lines{"Running make run-test-with-valgrind",
                                          "unexpected error Velk(NoProjectDirInArchive)"}));
  }
  {
    // After the retry, a failing plain run is the error; the first one is dropped.
    auto result = run_with({cannot_start(ChildCommandError::Kind::FailedToRun, EACCES), exits(0),
                            exits(2), exits(2, "", "plain broke")});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: Failed to run tests without valgrind. Exit code: Exited(2), "
              "stderr: plain broke");
  }
  {
    // A clean target that cannot start ends the run with its own error.
    auto result = run_with({cannot_start(ChildCommandError::Kind::FailedToRun, EACCES),
                            cannot_start(ChildCommandError::Kind::NotFound, ENOENT)});
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Command);
    EXPECT_EQ(result.error().child_command_error()->kind(), ChildCommandError::Kind::NotFound);
  }
}

// ---------------------------------------------------------------------------
// The merge of a valgrind log into the converted results.

TEST(MakeValgrindMergeTest, PairsByPositionAndKeepsVerdicts) {
  const std::string suffix(kValgrindFailureSuffix);
  // The suffix length is pinned, so any change to its text shows up here.
  ASSERT_EQ(suffix.size(), 120u);
  const TestResult ok{
      .name = "ok", .successful = true, .points = {"1"}, .message = "m", .exception = {"e"}};
  const TestResult bad{
      .name = "bad", .successful = false, .points = {}, .message = "x", .exception = {}};
  // A process with the given pid and two log lines carrying that pid's prefix.
  auto process = [](std::string pid, bool errors) {
    return ValgrindResult{
        .pid = pid, .errors = errors, .log = {"==" + pid + "== l1", "==" + pid + "== l2"}};
  };
  // Copies a test with its message and exception lines replaced.
  auto with = [](TestResult test, std::string message, std::vector<std::string> exception) {
    test.message = std::move(message);
    test.exception = std::move(exception);
    return test;
  };
  const struct {
    std::string_view name;
    std::vector<TestResult> tests;
    std::deque<ValgrindResult> processes;
    std::vector<TestResult> expected;
  } cases[] = {
      {"three tests, two processes, the second with errors",
       {ok, bad, ok},
       {process("2", false), process("3", true)},
       {ok, with(bad, "x", {"==3== l1", "==3== l2"}), ok}},
      {"a passed test gets the suffix and the lines",
       {ok},
       {process("2", true)},
       {with(ok, "m" + suffix, {"e", "==2== l1", "==2== l2"})}},
      {"an empty message gets the suffix too",
       {with(ok, "", {})},
       {process("2", true)},
       {with(ok, suffix, {"==2== l1", "==2== l2"})}},
      {"a surplus process with errors changes no test",
       {ok, bad},
       {process("2", false), process("3", false), process("4", true)},
       {ok, bad}},
      {"no test results at all", {}, {process("2", true)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result{.status = RunOutcome::Passed, .test_results = c.tests, .logs = {}};
    // The header is pid 1 and the log as a whole reports errors.
    merge_valgrind_log(
        result, ValgrindLog{.header = {"1", {"==1== h"}}, .errors = true, .results = c.processes});
    // Because the log reports errors, the status becomes TestsFailed in every case, even when no
    // test changes or there are no tests.
    EXPECT_EQ(result.status, RunOutcome::TestsFailed);
    EXPECT_EQ(result.test_results, c.expected);
  }
}

}  // namespace
}  // namespace velk
