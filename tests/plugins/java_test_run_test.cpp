/*
 * Tests run_java_tests driving a JavaFlavour, which first builds and then runs the test runner.
 * FakeFlavour returns whatever each test sets and counts its calls. A build that exits
 * unsuccessfully ends the run as CompilationFailed, carrying the build's output as logs, and the
 * runner is never called. Otherwise the results file the runner names is read, converted and
 * removed. Step errors come back wrapped as Plugin framework errors. Output that is not valid
 * UTF-8 is converted before it goes into the logs.
 */
#include "plugins/java/java_test_run.h"

#include <gtest/gtest.h>

#include <fstream>

#include "framework/plugin/results_file.h"
#include "plugins/results_shapes.h"
#include "support/log_capture.h"
#include "support/plugin_record_printers.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// A flavour whose steps give what the test set, and count their calls.
class FakeFlavour final : public JavaFlavour {
 public:
  // By default the build succeeds with exit code 0. Tests replace it with an error or a failing
  // status.
  std::expected<ChildOutput, JavaRunError> build_result =
      ChildOutput{ExitStatus::exited(0), "built\n", ""};
  std::optional<JavaRunError> runner_error;
  // When this is unset, no file is written, so reading the results fails the way a missing file
  // does.
  std::optional<std::string> results;  // written by the runner step when set
  ChildOutput runner_output{ExitStatus::exited(0), "ran\n", "warn\n"};
  int builds = 0;
  int runs = 0;
  std::optional<TestTimeout> seen_timeout;

  std::expected<ChildOutput, JavaRunError> build(const fs::path&) override {
    ++builds;
    if (!build_result) return std::unexpected(std::move(build_result.error()));
    return *build_result;
  }
  std::expected<std::pair<fs::path, ChildOutput>, JavaRunError> run_test_runner(
      const fs::path& project, std::optional<TestTimeout> timeout) override {
    ++runs;
    seen_timeout = timeout;
    if (runner_error) return std::unexpected(std::move(*runner_error));
    // The same path is returned whether or not a file was written. The run reads whatever path the
    // runner reports.
    const fs::path path = project / "results.txt";
    if (results) {
      std::ofstream out(path, std::ios::binary);
      out << *results;
    }
    return std::pair{path, runner_output};
  }
};

TEST(JavaTestRunTest, AFailedBuildEndsTheRunWithItsOutput) {
  // A non-zero exit and a death by signal both count as a failed build.
  const ExitStatus statuses[] = {ExitStatus::exited(1), ExitStatus::signaled(9)};
  for (const auto& status : statuses) {
    const testing::TempDir dir;
    // An earlier run's results are not this run's business.
    dir.write("results.txt", "[]");
    FakeFlavour flavour;
    // The invalid byte in the build's stdout comes out converted in the stdout log, as the
    // expected result shows.
    flavour.build_result = ChildOutput{status, "[ERROR] App.java:[3,1] \xFF\n", "fatal\n"};
    auto result = run_java_tests(flavour, dir.path(), std::nullopt);
    ASSERT_TRUE(result.has_value()) << error_chain(result.error());
    EXPECT_EQ(*result, (RunResult{.status = RunOutcome::CompilationFailed,
                                  .test_results = {},
                                  .logs = {{"stdout", "[ERROR] App.java:[3,1] \xEF\xBF\xBD\n"},
                                           {"stderr", "fatal\n"}}}));
    EXPECT_EQ(flavour.runs, 0);
    EXPECT_EQ(testing::read_all(dir / "results.txt"), "[]");
  }
}

TEST(JavaTestRunTest, StepErrorsLeaveBoxed) {
  const testing::TempDir dir;
  {
    FakeFlavour flavour;
    flavour.build_result = std::unexpected(JavaRunError::cache_dir());
    auto result = run_java_tests(flavour, dir.path(), std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), FrameworkError::Kind::Plugin);
    EXPECT_EQ(error_chain(result.error()), "Error in plugin: Failed to find cache directory");
    EXPECT_EQ(flavour.runs, 0);
  }
  {
    FakeFlavour flavour;
    flavour.runner_error = JavaRunError::no_java_home();
    // The timeout must reach the runner step unchanged, even though that step then fails.
    auto result = run_java_tests(flavour, dir.path(), TestTimeout{2, 500});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_chain(result.error()),
              "Error in plugin: No java.home found in Java properties");
    EXPECT_EQ(flavour.seen_timeout, (TestTimeout{2, 500}));
  }
}

// On success the record becomes a passed result, the file is gone and nothing is logged at Warn
// level.
TEST(JavaTestRunTest, TheResultsFileIsReadThenRemoved) {
  const testing::TempDir dir;
  FakeFlavour flavour;
  flavour.results =
      R"([{"className": "A", "methodName": "t", "pointNames": ["p"], "status": "PASSED"}])";
  flavour.runner_output.stdout = "ran \xFF\n";
  const testing::LogCapture capture(LogLevel::Warn);
  auto result = run_java_tests(flavour, dir.path(), std::nullopt);
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(*result, (RunResult{.status = RunOutcome::Passed,
                                .test_results = {{.name = "A t",
                                                  .successful = true,
                                                  .points = {"p"},
                                                  .message = "",
                                                  .exception = {}}},
                                .logs = {{"stdout", "ran \xEF\xBF\xBD\n"}, {"stderr", "warn\n"}}}));
  EXPECT_FALSE(fs::exists(dir / "results.txt"));
  EXPECT_TRUE(capture.lines().empty());
}

// When the file is missing, opening it fails and the removal failure is only logged as a warning.
// A malformed file gives a JSON error and is still removed without a warning. When a non-empty
// directory stands at the path, opening gives "Is a directory", removal fails with a warning, and
// the directory stays. In each case the read error is what is returned.
TEST(JavaTestRunTest, ResultsThatCannotBeReadAreErrorsAndTheFileGoesAllTheSame) {
  const testing::TempDir dir;
  const std::string path = (dir / "results.txt").string();
  const struct {
    std::string name;
    std::optional<std::string> results;
    bool make_dir;  // a directory with content stands where the file goes
    std::string chain;
    std::vector<std::string> warnings;
  } cases[] = {
      {"missing",
       std::nullopt,
       false,
       "Error in plugin: File IO error: Failed to open file at " + path +
           ": No such file or directory (os error 2)",
       {"Failed to remove test results file: Failed to remove file at " + path}},
      {"malformed",
       "[{\"className\": \"A\"}]",
       false,
       "Error in plugin: JSON error in " + path +
           ": [0]: missing field `methodName` at line 1 column 19",
       {}},
      {"not removable",
       std::nullopt,
       true,
       "Error in plugin: File IO error: Failed to open file at " + path +
           ": Is a directory (os error 21)",
       {"Failed to remove test results file: Failed to remove file at " + path}},
  };
  for (const auto& c : cases) {
    // The directory stays after its row, so that row comes last in the table.
    if (c.make_dir) dir.write("results.txt/inside", "x");
    FakeFlavour flavour;
    flavour.results = c.results;
    const testing::LogCapture capture(LogLevel::Warn);
    auto result = run_java_tests(flavour, dir.path(), std::nullopt);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(error_chain(result.error()), c.chain) << c.name;
    std::vector<std::string> warnings;
    for (const auto& line : capture.lines()) {
      // Every warning must come from the Java plugin's log target.
      EXPECT_EQ(line.target, "velkit_java::java_plugin");
      warnings.push_back(line.message);
    }
    EXPECT_EQ(warnings, c.warnings) << c.name;
    // Something remains at the path only in the row where a non-empty directory could not be
    // removed.
    EXPECT_EQ(fs::exists(dir / "results.txt"), c.make_dir) << c.name;
  }
}

// A file of millions of tiny values is refused past the item limit, before
// they are held, with an error naming the file and the limit; a file at the
// limit is read whole.
TEST(JavaTestRunTest, ResultsPastTheItemLimitAreRefused) {
  const testing::TempDir dir;
  // The shared check calls the lambda with its own texts. Each call gets a fresh flavour, and the
  // expected error begins with the plugin prefix and the results file's path.
  testing::expect_item_limit_kept("java", [&dir](const std::string& text) {
    FakeFlavour flavour;
    flavour.results = text;
    return testing::ShapedRun{
        testing::with_chain(run_java_tests(flavour, dir.path(), std::nullopt)),
        "Error in plugin: JSON error in " + (dir / "results.txt").string() + ": "};
  });
}

}  // namespace
}  // namespace velk
