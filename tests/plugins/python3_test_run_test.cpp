/*
 * Runs real fixture exercises with the machine's python3 through plugin detection and dispatch,
 * and checks the RunResult or error that comes back. Each test builds an Exercise in a fresh temp
 * folder, runs it, then inspects outcome, test records, captured logs and which result files are
 * left behind. Fixtures are picked by name and by whether they write an HMAC of their results.
 * Environment variables read by the fixtures select how the HMAC is written or where the secret is
 * copied. python_error unwraps the plugin error so tests can compare its Kind.
 */
#include "plugins/python3/python3_test_run.h"

#include <gtest/gtest.h>

#include "framework/plugin/results_file.h"
#include "plugins/fixture_exercise.h"
#include "plugins/plugin_dispatch.h"
#include "plugins/python3/python3_run_error.h"
#include "plugins/results_shapes.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/run_command.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using K = Python3RunError::Kind;

// Real runs: the machine's python3 runs the fixture exercises' own test
// module, through the same dispatch the program uses.
struct Exercise {
  // Declared before path on purpose: members initialise in declaration order, and path's
  // initialiser reads dir.
  testing::TempDir dir;
  fs::path path;

  // hmac picks the fixture variant that writes an HMAC of its results; the tests below expect the
  // HMAC file to exist after a run only in that variant.
  Exercise(std::string_view name, bool hmac) : path(dir / "exercise") {
    testing::copy_python_exercise(name, hmac, path);
  }

  // Detection must choose the Python3 plugin for the copied folder; the run's error, if any, is
  // handed back untouched for the caller to inspect.
  std::expected<RunResult, FrameworkError> run() {
    auto instance = testing::must(create_language_plugin(path));
    EXPECT_EQ(instance.kind(), PluginKind::Python3);
    return run_plugin_tests(instance, path);
  }

  [[nodiscard]] bool has(std::string_view name) const { return fs::exists(path / name); }
  [[nodiscard]] fs::path results() const { return path / kPythonResultsFileName; }
  [[nodiscard]] fs::path hmac() const { return path / kPythonResultsHmacFileName; }
};

// Expects a Plugin-kind error whose boxed payload is a Python3RunError. If the downcast fails, the
// test is marked failed and a static InvalidHmac error is returned, so the caller's later checks
// still get a valid reference instead of a null one.
const Python3RunError& python_error(const FrameworkError& error) {
  EXPECT_EQ(error.kind(), FrameworkError::Kind::Plugin) << error.debug();
  const auto* inner = dynamic_cast<const Python3RunError*>(error.boxed());
  if (inner == nullptr) {
    ADD_FAILURE() << "not a Python3RunError: " << error.debug();
    static const Python3RunError none = Python3RunError::invalid_hmac();
    return none;
  }
  return *inner;
}

// In both variants the run passes, per-test points are kept, and stdout is captured. The results
// file is removed after the run, while the HMAC file stays only when the fixture wrote one.
TEST(Python3TestRunTest, PassingTestsWithTheirPoints) {
  for (const bool hmac : {false, true}) {
    Exercise exercise("passing", hmac);
    auto result = exercise.run();
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    EXPECT_EQ(result->status, RunOutcome::Passed);
    // Names such as "TestCalc: test_add" come from four-piece unittest ids being shortened to
    // class and method. Point "1.1" may appear in both tests because neither test failed.
    const std::vector<TestResult> expected = {
        {.name = "TestCalc: test_add",
         .successful = true,
         .points = {"1.1"},
         .message = "",
         .exception = {}},
        {.name = "TestCalc: test_add_negative",
         .successful = true,
         .points = {"1.1", "1.2"},
         .message = "",
         .exception = {}},
    };
    EXPECT_EQ(result->test_results, expected);
    // Exactly two logs are kept, stdout and stderr, even when one of them is empty.
    ASSERT_EQ(result->logs.size(), 2u);
    EXPECT_EQ(result->logs.at("stdout"), "adding negatives\n");
    EXPECT_EQ(result->logs.at("stderr"), "");
    EXPECT_FALSE(exercise.has(kPythonResultsFileName));
    EXPECT_EQ(exercise.has(kPythonResultsHmacFileName), hmac);
  }
}

// A failing test's points are dropped from every test, not only from itself, so a passing test
// keeps only points that no failing test carries.
TEST(Python3TestRunTest, FailingTestsLoseTheirPointsEverywhere) {
  Exercise exercise("failing", false);
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 2u);
  const TestResult& failed = result->test_results[0];
  EXPECT_EQ(failed.name, "TestCalc: test_add");
  EXPECT_FALSE(failed.successful);
  EXPECT_TRUE(failed.points.empty());
  // The message has the assertion phrase cut off. The traceback's last line still reads "False is
  // not true : value was -1", but the message is only "value was -1".
  EXPECT_EQ(failed.message, "value was -1");
  ASSERT_FALSE(failed.exception.empty());
  EXPECT_EQ(failed.exception.front(), "Traceback (most recent call last):");
  EXPECT_EQ(failed.exception.back(), "AssertionError: False is not true : value was -1");
  EXPECT_EQ(result->test_results[1], (TestResult{.name = "TestCalc: test_add_zero",
                                                 .successful = true,
                                                 .points = {"1.3"},
                                                 .message = "",
                                                 .exception = {}}));
  EXPECT_FALSE(exercise.has(kPythonResultsFileName));
}

// A module that fails to import shows up as unittest's own failed loader test, not as a run error.
TEST(Python3TestRunTest, ASyntaxErrorIsAFailedTestOfTheLoader) {
  Exercise exercise("syntax_error", false);
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 1u);
  const TestResult& test = result->test_results[0];
  // This id has five dot pieces, so it is not shortened to "class: method" and stays as unittest
  // reported it.
  EXPECT_EQ(test.name, "unittest.loader._FailedTest.test.test_calc");
  EXPECT_FALSE(test.successful);
  EXPECT_TRUE(test.points.empty());
  EXPECT_TRUE(
      test.message.starts_with("ImportError: Failed to import test module: test.test_calc\n"))
      << test.message;
  EXPECT_NE(test.message.find("SyntaxError"), std::string::npos) << test.message;
}

// A run that exceeds the time limit becomes a single synthetic failed test that carries the output
// captured so far. This holds in both HMAC variants.
TEST(Python3TestRunTest, ATimeOutIsOneFailedTestWithTheOutputSoFar) {
  for (const bool hmac : {false, true}) {
    Exercise exercise("timeout", hmac);
    // A stale "[]" results file is planted first. It must be neither read nor kept: the outcome is
    // the timeout record, and the file is gone afterwards.
    exercise.dir.write("exercise/" + std::string(kPythonResultsFileName), "[]");
    auto result = exercise.run();
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    EXPECT_EQ(*result,
              (RunResult{.status = RunOutcome::TestsFailed,
                         .test_results = {{.name = "Timeout test",
                                           .successful = false,
                                           .points = {},
                                           .message = "Tests timed out.\nMake sure you don't have "
                                                      "an infinite loop in your code.",
                                           .exception = {}}},
                         .logs = {{"stdout", "looping\n"}, {"stderr", "still looping\n"}}}));
    EXPECT_FALSE(exercise.has(kPythonResultsFileName));
  }
}

// The fixture writes its HMAC in the form named by VELK_FIXTURE_HMAC. Lower- and upper-case hex
// both verify. A trailing newline breaks hex decoding (UnexpectedHmac). A wrong digest decodes but
// fails verification (InvalidHmac).
TEST(Python3TestRunTest, TheHmacDecidesWhetherTheResultsAreTrusted) {
  const struct {
    std::string mode;
    std::optional<K> error;
    std::string chain;
  } cases[] = {
      {"lower", std::nullopt, ""},
      {"upper", std::nullopt, ""},
      {"newline", K::UnexpectedHmac,
       "Error in plugin: Failed to decode the test runner's HMAC as hex"},
      {"wrong", K::InvalidHmac, "Error in plugin: Failed to verify the test results"},
  };
  for (const auto& c : cases) {
    // ScopedEnv restores the variable at the end of each iteration, so each case sees only its own
    // mode.
    const testing::ScopedEnv mode("VELK_FIXTURE_HMAC", c.mode);
    Exercise exercise("passing", true);
    auto result = exercise.run();
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << c.mode << ": " << error_chain(result.error());
      EXPECT_EQ(result->status, RunOutcome::Passed);
      EXPECT_EQ(result->test_results.size(), 2u);
      continue;
    }
    ASSERT_FALSE(result.has_value()) << c.mode;
    EXPECT_EQ(python_error(result.error()).kind(), *c.error) << c.mode;
    EXPECT_EQ(error_chain(result.error()), c.chain);
    // The unproven results stay for the next run to remove.
    EXPECT_TRUE(exercise.has(kPythonResultsFileName));
  }
}

TEST(Python3TestRunTest, WithoutTheHmacWriterNoSecretIsUsed) {
  // A stale HMAC file is not looked at, and the runner fails any argument.
  Exercise exercise("passing", false);
  // Non-hex content would fail decoding if it were read, so a passing run shows that no HMAC check
  // happens when no secret is in use.
  exercise.dir.write("exercise/" + std::string(kPythonResultsHmacFileName), "not hex");
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::Passed);
}

// The exits_early fixture ends before writing results. The error names the expected results path
// and embeds both captured streams; stderr is empty here.
TEST(Python3TestRunTest, NoResultsFile) {
  Exercise exercise("exits_early", false);
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  const Python3RunError& error = python_error(result.error());
  EXPECT_EQ(error.kind(), K::MissingTestResults);
  EXPECT_EQ(error_chain(result.error()), "Error in plugin: Failed to locate test results at " +
                                             exercise.results().string() +
                                             "\n    stdout: leaving early\n\n    stderr: ");
}

// A stale results file holding a passing record is deleted before the run. The run still reports
// MissingTestResults instead of taking the stale record as its result, and no file remains.
TEST(Python3TestRunTest, AStaleResultsFileIsRemovedBeforeTheRun) {
  Exercise exercise("exits_early", false);
  exercise.dir.write("exercise/" + std::string(kPythonResultsFileName),
                     R"([{"name": "stale", "passed": true, "points": [], "message": ""}])");
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(python_error(result.error()).kind(), K::MissingTestResults);
  EXPECT_FALSE(exercise.has(kPythonResultsFileName));
}

// With a secret, the absent HMAC file is read first and fails as a FileError carrying the OS error
// text and number. It comes before the missing-results error.
TEST(Python3TestRunTest, WithASecretTheMissingHmacFileIsReportedFirst) {
  Exercise exercise("exits_early", true);
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), FrameworkError::Kind::FileError);
  EXPECT_EQ(error_chain(result.error()), "File IO error: Failed to read file at " +
                                             exercise.hmac().string() +
                                             ": No such file or directory (os error 2)");
}

// A run that reports no tests at all is turned into one failed "Tests found test" record; both
// logs are still returned.
TEST(Python3TestRunTest, APassedRunWithoutTestsIsNotAPass) {
  Exercise exercise("no_tests", false);
  auto result = exercise.run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 1u);
  EXPECT_EQ(result->test_results[0].name, "Tests found test");
  EXPECT_EQ(result->logs.size(), 2u);
}

// Calls run_python3_tests directly on a hand-built folder whose velk/__main__.py copies "payload"
// to the results file name. With the second argument empty, no HMAC file is read, so the payload's
// own error surfaces.
TEST(Python3TestRunTest, ResultsThatDoNotReadOrParse) {
  // A test module of our own that hands over the bytes of "payload" as its
  // results.
  const struct {
    std::string payload;
    std::string error;
  } cases[] = {
      {"{\"name\": 1}",
       "Failed to deserialize file at {} to JSON: invalid type: map, expected a sequence at line 1 "
       "column 0"},
      {"[\xff]", "File IO error: Failed to read file at {}: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    dir.write("ex/velk/__main__.py",
              "import shutil\nshutil.copy('payload', '.velk_test_results.json')\n");
    dir.write("ex/payload", c.payload);
    auto result = run_python3_tests(dir / "ex", std::nullopt);
    ASSERT_FALSE(result.has_value());
    std::string expected = "Error in plugin: " + c.error;
    // Only the first "{}" in the expected text is replaced, with the absolute results path the
    // runner reports.
    expected.replace(expected.find("{}"), 2, (dir / "ex" / kPythonResultsFileName).string());
    EXPECT_EQ(error_chain(result.error()), expected);
  }
}

// A file of millions of tiny values is refused past the item limit, before
// they are held, with an error naming the file and the limit; a file at the
// limit is read whole.
TEST(Python3TestRunTest, ResultsPastTheItemLimitAreRefused) {
  // The helper supplies the oversized and at-limit texts. The lambda returns the run's outcome
  // together with the message prefix that a refused file must carry.
  testing::expect_item_limit_kept("python3", [](const std::string& text) {
    const testing::TempDir dir;
    dir.write("ex/velk/__main__.py",
              "import shutil\nshutil.copy('payload', '.velk_test_results.json')\n");
    dir.write("ex/payload", text);
    return testing::ShapedRun{testing::with_chain(run_python3_tests(dir / "ex", std::nullopt)),
                              "Error in plugin: Failed to deserialize file at " +
                                  (dir / "ex" / kPythonResultsFileName).string() + " to JSON: "};
  });
}

TEST(Python3TestRunTest, TheInterpretersVersionIsCheckedFirst) {
  Exercise exercise("passing", false);
  // A minimum of 99.1 is above any real interpreter, so the version check fails before any test
  // runs. The message shows the requirement padded to three parts, "99.1.0".
  exercise.dir.write("exercise/.velkproject.yml", "minimum_python_version: \"99.1\"\n");
  // The real interpreter's version is queried independently to build the expected message.
  const auto found = testing::run_command(
      {"python3", "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3])"});
  ASSERT_EQ(found.exit_code, 0);
  std::string version = found.output;
  // Drops the newline that print adds, since the message ends with the bare version.
  version.pop_back();
  auto result = exercise.run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_chain(result.error()),
            "Error in plugin: Python version found is too old: minimum major version required is "
            "99.1.0, but found " +
                version);
}

// The fixture copies the secret it receives into the file named by VELK_FIXTURE_SECRET_COPY, so
// the test can search every captured trace line, the error chain and the debug text for it. The
// test runs once with a valid HMAC and once with a wrong one.
TEST(Python3TestRunTest, TheSecretStaysOutOfLogsMessagesAndTheCommandLine) {
  const testing::TempDir scratch;
  const fs::path copy = scratch / "secret";
  const testing::ScopedEnv keep("VELK_FIXTURE_SECRET_COPY", copy.string());
  std::vector<std::string> secrets;
  for (const std::string mode : {"lower", "wrong"}) {
    const testing::ScopedEnv hmac_mode("VELK_FIXTURE_HMAC", mode);
    const testing::LogCapture capture(LogLevel::Trace);
    Exercise exercise("passing", true);
    auto result = exercise.run();
    const std::string secret = testing::read_all(copy);
    // The secret read back must be 32 characters; a short or empty copy would make the searches
    // below meaningless.
    ASSERT_EQ(secret.size(), 32u);
    secrets.push_back(secret);
    ASSERT_FALSE(capture.lines().empty());
    for (const auto& line : capture.lines()) {
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
    if (!result) {
      EXPECT_EQ(error_chain(result.error()).find(secret), std::string::npos);
      EXPECT_EQ(result.error().debug().find(secret), std::string::npos);
    }
    // The logged command shows the runner receiving this flag; the secret text itself never
    // appears in any captured line.
    EXPECT_TRUE(capture.contains("--wait-for-secret"));
  }
  // Each run generates a fresh secret, so the two runs' secrets differ.
  EXPECT_NE(secrets[0], secrets[1]);
}

}  // namespace
}  // namespace velk
