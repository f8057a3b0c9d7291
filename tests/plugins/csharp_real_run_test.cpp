#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "plugins/csharp/carried_runner.h"
#include "plugins/csharp/csharp_runner.h"
#include "plugins/fixture_exercise.h"
#include "plugins/make/make_exercise.h"
#include "plugins/plugin_dispatch.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/bounded_text.h"

// C# runs with the real dotnet and the runner this build carries, on the
// fixture exercise tests/fixtures/csharp/arith: the points of its class
// ("1") go to each of its tests, before the method's own.

namespace velk {
namespace {

namespace fs = std::filesystem;

// Replaces the first `from` in the file with `to`.
void edit(const fs::path& file, std::string_view from, std::string_view to) {
  std::string text = testing::read_all(file);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " has no " << from;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The processes whose command line mentions the text (zombies have none).
std::vector<std::string> processes_mentioning(const std::string& text) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string command = testing::read_all(entry.path() / "cmdline");
    if (command.find(text) != std::string::npos) found.push_back(entry.path().filename().string());
  }
  return found;
}

class CSharpRealRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELK_REQUIRE_PROGRAM("dotnet");
    // A build finds the SDK that comes with dotnet and carries the runner it builds.
    VELK_REQUIRE_TOOL(carried_csharp_runner().has_value(),
                      "a carried C# test runner (a build made with the .NET SDK)");
    fs::create_directories(dir / "home");
    fs::copy(testing::fixtures_dir() / "csharp" / "arith", exercise, fs::copy_options::recursive);
  }

  std::expected<RunResult, FrameworkError> run() {
    auto instance = create_language_plugin(exercise);
    EXPECT_TRUE(instance.has_value());
    if (!instance) return std::unexpected(FrameworkError::plugin(std::move(instance.error())));
    EXPECT_EQ(instance->kind(), PluginKind::CSharp);
    return run_plugin_tests(*instance, exercise);
  }

  void break_source(std::string_view from, std::string_view to) {
    edit(exercise / "src/Arith/Arith.cs", from, to);
  }

  /// (name, successful, points) of each test.
  static std::vector<std::tuple<std::string, bool, std::vector<std::string>>> outline(
      const RunResult& result) {
    std::vector<std::tuple<std::string, bool, std::vector<std::string>>> tests;
    for (const auto& test : result.test_results)
      tests.emplace_back(test.name, test.successful, test.points);
    return tests;
  }

  [[nodiscard]] fs::path runner_dir() const { return dir / "data/velk/velk-csharp-runner"; }

  testing::TempDir dir;
  fs::path exercise = dir / "arith";
  testing::ScopedEnv home{"HOME", (dir / "home").string()};
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  testing::ScopedEnv bootstrap{std::string(kCSharpBootstrapPathVariable), std::nullopt};
  testing::ScopedEnv telemetry{"DOTNET_CLI_TELEMETRY_OPTOUT", "1"};
  testing::ScopedEnv logo{"DOTNET_NOLOGO", "1"};
  testing::ScopedEnv first_run{"DOTNET_SKIP_FIRST_TIME_EXPERIENCE", "1"};
  // No build or compiler server outlives a test.
  testing::ScopedEnv node_reuse{"MSBUILDDISABLENODEREUSE", "1"};
  testing::ScopedEnv shared_compilation{"UseSharedCompilation", "false"};
};

TEST_F(CSharpRealRunTest, AFirstRunUnpacksTheRunnerAndASecondReusesIt) {
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::Passed);
  using Points = std::vector<std::string>;
  EXPECT_EQ(
      outline(*result),
      (std::vector<std::tuple<std::string, bool, Points>>{
          {"ArithTests.CalculatorTests.AddsTwoNumbers", true, {"1", "1.1"}},
          {"ArithTests.CalculatorTests.DivisionByZeroThrows", true, {"1"}},
          {"ArithTests.CalculatorTests.Multiplies(a: -4, b: 5, product: -20)", true, {"1", "1.2"}},
          {"ArithTests.CalculatorTests.Multiplies(a: 2, b: 3, product: 6)", true, {"1", "1.2"}},
          {"ArithTests.DivisionTests.DividesEvenly", true, {"2.1", "2.2"}},
      }));
  EXPECT_TRUE(result->test_results[0].message.empty());
  EXPECT_TRUE(result->test_results[0].exception.empty());
  EXPECT_FALSE(fs::exists(exercise / ".velk_test_results.json"));

  EXPECT_EQ(testing::read_all(runner_dir() / "VERSION"), carried_csharp_runner()->version);
  ASSERT_TRUE(fs::exists(runner_dir() / "Skelvo.CSharp.Bootstrap.dll"));
  // A current cache is used as it is: a file of our own in it stays.
  dir.write("data/velk/velk-csharp-runner/kept", "mine");
  auto again = run();
  ASSERT_TRUE(again.has_value()) << error_chain(again.error());
  EXPECT_EQ(again->status, RunOutcome::Passed);
  EXPECT_EQ(testing::read_all(runner_dir() / "kept"), "mine");
}

TEST_F(CSharpRealRunTest, AFailedTestGivesItsMessageAndStackAndWithholdsItsPointsFromAll) {
  break_source("return a * b;", "return a + b;");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  using Points = std::vector<std::string>;
  // Both cases of the theory fail: "1" and "1.2" go from every test.
  EXPECT_EQ(outline(*result),
            (std::vector<std::tuple<std::string, bool, Points>>{
                {"ArithTests.CalculatorTests.AddsTwoNumbers", true, {"1.1"}},
                {"ArithTests.CalculatorTests.DivisionByZeroThrows", true, {}},
                {"ArithTests.CalculatorTests.Multiplies(a: -4, b: 5, product: -20)", false, {}},
                {"ArithTests.CalculatorTests.Multiplies(a: 2, b: 3, product: 6)", false, {}},
                {"ArithTests.DivisionTests.DividesEvenly", true, {"2.1", "2.2"}},
            }));
  ASSERT_EQ(result->test_results.size(), 5U);
  const TestResult& failed = result->test_results[3];
  EXPECT_EQ(failed.message, "Assert.Equal() Failure: Values differ\nExpected: 6\nActual:   5");
  ASSERT_FALSE(failed.exception.empty());
  EXPECT_TRUE(failed.exception[0].starts_with(
      "   at ArithTests.CalculatorTests.Multiplies(Int32 a, Int32 b, Int32 product) in "))
      << failed.exception[0];
  for (const auto& line : failed.exception) EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST_F(CSharpRealRunTest, ABuildErrorIsACompilationFailureWithTheBuildOutput) {
  break_source("return a * b;", "return a * b");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::CompilationFailed);
  EXPECT_TRUE(result->test_results.empty());
  EXPECT_NE(result->logs["stdout"].find("Arith.cs(12,21): error CS1002: ; expected"),
            std::string::npos)
      << result->logs["stdout"];
}

// A message longer than the runner's JSON writer takes (166,666,666
// characters) used to end the runner without results, which read as a
// compilation failure. The runner now cuts every message as velk does, a
// little shorter at the end so that velk keeps the cut text as it is: the
// count of the left-out line shows whose cut it is. 20 MB shows the cut in
// seconds where a message over the writer's limit takes minutes of the
// test platform's time.
TEST_F(CSharpRealRunTest, AHugeAssertionMessageIsCutAndTheTestFails) {
  constexpr size_t kLength = 20'000'000;
  edit(exercise / "test/ArithTests/CalculatorTests.cs",
       "    [Fact]\n    public void DivisionByZeroThrows()",
       "    [Fact]\n    public void HugeMessage()\n    {\n"
       "        Assert.True(false, new string('x', 20_000_000));\n    }\n\n"
       "    [Fact]\n    public void DivisionByZeroThrows()");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  ASSERT_EQ(result->status, RunOutcome::TestsFailed) << result->logs["stderr"].substr(0, 2000);
  const auto huge = std::ranges::find(result->test_results,
                                      "ArithTests.CalculatorTests.HugeMessage", &TestResult::name);
  ASSERT_NE(huge, result->test_results.end());
  EXPECT_FALSE(huge->successful);
  const size_t head = size_t{8} << 20;
  const size_t tail = (size_t{1} << 20) - 2048;
  const std::string expected = std::string(head, 'x') + "\n" +
                               left_out_line(kLength - head - tail) + "\n" + std::string(tail, 'x');
  // Compared as a truth value: a failure must not print megabytes.
  EXPECT_TRUE(huge->message == expected)
      << huge->message.size() << " bytes: " << huge->message.substr(head, 60);
}

// Test projects are looked for in test/ and tests/ only: with none, the
// runner reports no tests, which the shared test run counts as a failure.
TEST_F(CSharpRealRunTest, AnExerciseWithoutATestProjectHasNoTests) {
  fs::remove_all(exercise / "test");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 1U);
  EXPECT_EQ(result->test_results[0].name, "Tests found test");
  EXPECT_NE(result->logs["stdout"].find("No test project in test/ or tests/"), std::string::npos)
      << result->logs["stdout"];
}

// A test host that dies (here of a stack overflow) ends the run with no
// failed test in its log; that must never read as a pass.
TEST_F(CSharpRealRunTest, ACrashedTestHostIsAFailedTest) {
  break_source("return a + b;", "return Add(a, b);");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_FALSE(result->test_results.empty());
  const TestResult& crash = result->test_results.front();
  EXPECT_EQ(crash.name, "ArithTests test run");
  EXPECT_FALSE(crash.successful);
  EXPECT_TRUE(crash.message.starts_with("The active test run was aborted.")) << crash.message;
}

TEST_F(CSharpRealRunTest, ATestThatNeverEndsIsStoppedByTheTimeOut) {
  // Built once, so that the timed run spends its time in the test: the
  // time-out is far longer than the rebuild of the changed source.
  auto built = run();
  ASSERT_TRUE(built.has_value()) << error_chain(built.error());
  ASSERT_EQ(built->status, RunOutcome::Passed);
  break_source("return a * b;", "while (true) { }");
  dir.write("arith/.velkproject.yml", "tests_timeout_ms: 60000\n");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 1U);
  EXPECT_EQ(result->test_results[0].name, "Timeout test");
  EXPECT_EQ(result->test_results[0].message,
            "Tests timed out.\nMake sure you don't have an infinite loop in your code.");
  // The whole tree of the run ends with it, the test host spinning in the
  // loop too. Killed processes may take a moment to go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!processes_mentioning(exercise.string()).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(processes_mentioning(exercise.string()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velk
