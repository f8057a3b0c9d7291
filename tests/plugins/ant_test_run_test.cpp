/*
 * Tests the Ant plugin for Java exercises in two parts. The first needs no Java: it covers reading
 * java.home from the JVM's settings output, finding test sources, building the class path and
 * placing the JUnit runner jar, running ant, decoding the test scanner's JSON and naming tests,
 * with shell scripts put first on PATH standing in for java and ant. The second copies the calc
 * fixture into a temp dir and uses the machine's Java and Ant for scanning, building and running
 * tests, including compile failures, failing tests, time-outs and the exact command line given to
 * the runner.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "plugins/fixture_exercise.h"
#include "plugins/java/ant_plugin.h"
#include "plugins/java/carried_java.h"
#include "plugins/java/test_scanner.h"
#include "plugins/layout.h"
#include "plugins/plugin_dispatch.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// Writes a /bin/sh script and creates its directories first, so a test can put a fake java or ant
// first on PATH.
void write_script(const fs::path& path, std::string_view body) {
  fs::create_directories(path.parent_path());
  testing::write_executable(path, fmt::format("#!/bin/sh\n{}", body));
}

// --- Without Java ---------------------------------------------------------

TEST(JavaHomeFromSettings, TakesTheTextBetweenTheFirstTwoEqualSignsOfTheFirstJavaHomeLine) {
  // Only the first line containing java.home counts, even java.home.other. Its value is the text
  // between the first and second '=', trimmed, so "a=b" gives "a", and the \r of CRLF lines is
  // dropped. If that first line has no '=', there is no home, even when a later line has one.
  const struct {
    const char* settings;
    std::optional<std::string> home;
  } cases[] = {
      {"Property settings:\n    java.home = C:\\Java\\jre\n    java.vendor = X\n", "C:\\Java\\jre"},
      {"    java.home=a=b\n", "a"},
      {"x\r\n    java.home = /usr/lib/jvm/j\r\n", "/usr/lib/jvm/j"},
      {"    java.home.other = first\n    java.home = second\n", "first"},
      {"    java.home\n    java.home = later\n", std::nullopt},
      {"    java.vendor = X\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(java_home_from_settings(c.settings), c.home);
  }
}

TEST(AntTestSources, TakesJavaAndJarEntriesBelowTestInWalkOrder) {
  testing::TempDir dir;
  // Only lowercase .java and .jar names are taken, found recursively. "x.java/" counts although it
  // is a directory, while "Bar.JAVA" does not, and ".jar" has no extension under std::filesystem
  // rules because it is a dot-file name.
  testing::make_layout(dir.path(),
                       {"build.xml", "test/FooTest.java", "test/deps.jar", "test/notes.txt",
                        "test/x.java/", "test/Bar.JAVA", "test/.jar", "test/sub/Deep.java"});
  auto sources = ant_test_sources(dir.path());
  ASSERT_TRUE(sources) << error_chain(sources.error());
  // Sorted first because the walk order depends on the file system.
  std::vector<fs::path> sorted = *sources;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<fs::path>{dir / "test/FooTest.java", dir / "test/deps.jar",
                                           dir / "test/sub/Deep.java", dir / "test/x.java"}));

  testing::TempDir no_test;
  testing::make_layout(no_test.path(), {"build.xml"});
  // Without a test directory the walk fails with WalkDir.
  auto missing = ant_test_sources(no_test.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), JavaRunError::Kind::WalkDir);
}

TEST(AntClassPath, WithoutLibFailsBeforeJavaRuns) {
  testing::TempDir dir;
  testing::make_layout(dir.path(), {"build.xml"});
  // A java that ran would fail differently: there is none on this path.
  const testing::ScopedEnv path("PATH", (dir / "nothing").string());
  auto class_path = get_ant_class_path(dir.path());
  ASSERT_FALSE(class_path);
  EXPECT_EQ(class_path.error().kind(), JavaRunError::Kind::WalkDir);
}

TEST(AntClassPath, NoJavaHomeLineIsNoJavaHomeWithAWarning) {
  testing::TempDir dir;
  testing::make_layout(dir.path(), {"build.xml", "lib/"});
  // The fake java writes to stderr a single line without java.home, and that text then appears in
  // the warning checked below.
  write_script(dir / "bin/java", "echo 'no properties here' >&2\n");
  const testing::ScopedEnv path("PATH", (dir / "bin").string());
  testing::LogCapture logs;
  auto class_path = get_ant_class_path(dir.path());
  ASSERT_FALSE(class_path);
  EXPECT_EQ(class_path.error().message(), "No java.home found in Java properties");
  EXPECT_TRUE(logs.contains("No java.home found in no properties here\n"));
  // The runner is placed only after the class path is complete.
  EXPECT_FALSE(fs::exists(dir / "lib/testrunner/velk-junit-runner.jar"));
}

TEST(AntClassPath, LibraryJarsLibBuildDirsAndToolsJarThenTheRunnerIsPlaced) {
  testing::TempDir dir;
  // Only lib/a.jar and lib/x/b.jar qualify as jars, because c.JAR has an uppercase extension and
  // d.jar/ is a directory. tools.jar lies in jdk/lib, which is java.home/../lib.
  testing::make_layout(dir.path(),
                       {"ex/build.xml", "ex/lib/a.jar", "ex/lib/x/b.jar", "ex/lib/c.JAR",
                        "ex/lib/d.jar/", "jdk/jre/bin/", "jdk/lib/tools.jar"});
  const fs::path home = fs::canonical(dir.path()) / "jdk/jre";
  // The fake java answers only the exact arguments -XshowSettings:properties -version and exits 3
  // otherwise. It prints java.home on stderr, as the real one does.
  write_script(dir / "bin/java",
               fmt::format("[ \"$1 $2\" = '-XshowSettings:properties -version' ] || exit 3\n"
                           "echo 'Property settings:' >&2\necho '    java.home = {}' >&2\n",
                           home.string()));
  const testing::ScopedEnv path("PATH", (dir / "bin").string());
  const fs::path c = fs::canonical(dir / "ex");
  // Passing ex/../ex checks that every entry is built from the canonical project path c.
  auto first = get_ant_class_path(dir / "ex/../ex");
  ASSERT_TRUE(first) << error_chain(first.error());
  // The two archives come in the file system's order.
  const std::string ab = fmt::format("{0}/lib/a.jar:{0}/lib/x/b.jar", c.string());
  const std::string ba = fmt::format("{0}/lib/x/b.jar:{0}/lib/a.jar", c.string());
  // After the jars come lib itself, the test and main class directories under build, and then
  // tools.jar found relative to java.home.
  const std::string rest =
      fmt::format(":{0}/lib:{0}/build/test/classes:{0}/build/classes:{1}/../lib/tools.jar",
                  c.string(), home.string());
  EXPECT_TRUE(*first == ab + rest || *first == ba + rest) << *first;
  EXPECT_EQ(testing::read_all(dir / "ex/lib/testrunner/velk-junit-runner.jar"),
            carried_junit_runner_jar());
  // The second computation finds the runner placed by the first.
  auto second = get_ant_class_path(dir / "ex");
  ASSERT_TRUE(second);
  // The runner jar now lies under lib, so the walk picks it up as one more jar, followed by a
  // separator.
  EXPECT_NE(second->find(c.string() + "/lib/testrunner/velk-junit-runner.jar:"), std::string::npos);

  // Without tools.jar the path ends with build/classes, and says so once.
  fs::remove(dir / "jdk/lib/tools.jar");
  testing::LogCapture logs;
  auto without = get_ant_class_path(dir / "ex");
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->ends_with(c.string() + "/build/classes")) << *without;
  // Counting the matching warnings checks that the missing tools.jar is reported exactly once.
  EXPECT_EQ(std::ranges::count_if(logs.lines(),
                                  [](const auto& l) {
                                    return l.level == LogLevel::Warn &&
                                           l.message ==
                                               "no tools.jar found; skip adding to class path";
                                  }),
            1);
}

TEST(CopyJUnitRunner, AnyEntryOfThatNameIsLeftAlone) {
  testing::TempDir dir;
  dir.write("lib/testrunner/velk-junit-runner.jar", "not the runner");
  // A file already at the runner's path is kept whatever it holds, and the call still succeeds.
  ASSERT_TRUE(copy_junit_runner(dir.path()));
  EXPECT_EQ(testing::read_all(dir / "lib/testrunner/velk-junit-runner.jar"), "not the runner");

  testing::TempDir fresh;
  ASSERT_TRUE(copy_junit_runner(fresh.path()));
  EXPECT_EQ(testing::read_all(fresh / "lib/testrunner/velk-junit-runner.jar"),
            carried_junit_runner_jar());
}

TEST(AntBuild, RunsAntAndKeepsTheBuildsOutputs) {
  testing::TempDir dir;
  testing::make_layout(dir.path(), {"ex/build.xml"});
  // Every call is recorded; an "ant -version" would fail. "ant.bat" is
  // Windows' launcher and is never called here.
  const std::string fake = fmt::format(
      "echo \"$(basename \"$0\") $* in $(pwd)\" >>'{}'\n[ \"$1\" = -version ] && exit 1\n"
      "printf 'compiling\\n'\nprintf 'BUILD FAILED\\n' >&2\nexit 1\n",
      (dir / "calls").string());
  write_script(dir / "bin/ant", fake);
  write_script(dir / "bin/ant.bat", fake);
  // /usr/bin and /bin stay on PATH for basename and the other commands the fake runs.
  const testing::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  auto output = build_ant_project(dir / "ex");
  ASSERT_TRUE(output) << error_chain(output.error());
  // build_ant_project returns the output even when ant exits 1, and the failure shows only in
  // status.
  EXPECT_FALSE(output->status.success());
  // Exactly one call is made, "ant compile-test" in the project directory, with no version check
  // and no use of ant.bat.
  EXPECT_EQ(testing::read_all(dir / "calls"),
            fmt::format("ant compile-test in {}\n", (dir / "ex").string()));
  // The build's stdout and stderr are kept in build_log.txt and build_errors.txt in the project
  // directory.
  EXPECT_EQ(testing::read_all(dir / "ex/build_log.txt"), "compiling\n");
  EXPECT_EQ(testing::read_all(dir / "ex/build_errors.txt"), "BUILD FAILED\n");
}

TEST(TestScannerJson, DecodesObjectsAndArraysAndRefusesTheRest) {
  const struct {
    const char* json;
    std::optional<std::vector<TestMethod>> methods;
  } cases[] = {
      {"[]", std::vector<TestMethod>{}},
      {R"( [{"points": ["1"], "methodName": "m", "className": "C", "other": {"x": 1}}] )",
       std::vector<TestMethod>{{"C", "m", {"1"}}}},
      {R"([["C", "m", []], {"className": "C", "methodName": "m", "points": []}])",
       std::vector<TestMethod>{{"C", "m", {}}, {"C", "m", {}}}},
      {R"([{"className": "C", "methodName": "m"}])", std::nullopt},
      {R"([{"className": "C", "className": "D", "methodName": "m", "points": []}])", std::nullopt},
      {R"([["C", "m"]])", std::nullopt},
      {R"([["C", "m", [], 4]])", std::nullopt},
      {R"([] x)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto methods = decode_test_methods(c.json);
    if (c.methods) {
      ASSERT_TRUE(methods) << methods.error().message();
      EXPECT_EQ(*methods, *c.methods);
    } else {
      EXPECT_FALSE(methods);
    }
  }
  // Error messages name the element index and the line and column in the JSON text.
  EXPECT_EQ(decode_test_methods(R"([{"methodName": "m"}])").error().message(),
            "[0]: missing field `className` at line 1 column 20");
  EXPECT_EQ(decode_test_methods(R"([{"className": "C", "className": "D"}])").error().message(),
            "[0]: duplicate field `className` at line 1 column 31");
}

TEST(ToExerciseDesc, NamesTestsClassSpaceMethodInTheScannersOrder) {
  // Each name is class and method joined by a space, and duplicates and order are kept as the
  // scanner gave them.
  EXPECT_EQ(
      to_exercise_desc(
          "ex/test", {{"pkg.FooTest", "testBar", {"1.1", "1.2"}}, {"A", "b", {}}, {"A", "b", {}}}),
      (ExerciseDesc{.name = "ex/test",
                    .tests = {{"pkg.FooTest testBar", {"1.1", "1.2"}}, {"A b", {}}, {"A b", {}}}}));
  EXPECT_EQ(to_exercise_desc("e", {}), (ExerciseDesc{.name = "e", .tests = {}}));
}

// --- With the machine's Java and Ant -------------------------------------

// The calc exercise copied into a temp dir, with the runner archive in lib
// as course exercises come (their tests compile against its annotation and
// JUnit), and the cache in the temp dir too.
class AntExercise : public ::testing::Test {
 protected:
  // Needs java and ant on the machine. The copied fixture gets the runner jar in lib/testrunner,
  // as course exercises ship it.
  void SetUp() override {
    VELK_REQUIRE_PROGRAM("java");
    VELK_REQUIRE_PROGRAM("ant");
    fs::copy(testing::fixtures_dir() / "ant/calc", path, fs::copy_options::recursive);
    dir.write("calc/lib/testrunner/velk-junit-runner.jar", carried_junit_runner_jar());
  }

  // Through the dispatch, as the program runs tests.
  std::expected<RunResult, FrameworkError> run() {
    // create_language_plugin chooses the plugin from the directory's contents, and it must come
    // out as Ant.
    auto instance = create_language_plugin(path);
    if (!instance) return std::unexpected(FrameworkError::plugin(std::move(instance.error())));
    EXPECT_EQ(instance->kind(), PluginKind::Ant);
    return run_plugin_tests(*instance, path);
  }

  // dir is declared before path and data because their initializers use it, so reordering these
  // members would read dir before it is built.
  testing::TempDir dir;
  fs::path path = dir / "calc";
  // XDG_DATA_HOME points into the temp dir, so the cache lands there and goes away with it.
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
};

TEST_F(AntExercise, ScanFindsTheTestsAndTheirPoints) {
  // The scan loads compiled test classes, so the project is built first.
  ASSERT_TRUE(testing::must(build_ant_project(path)).status.success());
  AntPlugin plugin;
  testing::LogCapture logs;
  auto desc = scan_ant_exercise(plugin, path, "calc/test");
  ASSERT_TRUE(desc) << error_chain(desc.error());
  EXPECT_EQ(*desc, (ExerciseDesc{.name = "calc/test",
                                 .tests = {{"calc.CalcTest adds", {"calc", "1.1", "1.2"}},
                                           {"calc.CalcTest subtracts", {"calc"}}}}));
  EXPECT_TRUE(logs.contains(
      fmt::format("source files: [\"{}\"]", (path / "test/calc/CalcTest.java").string())));

  // A source whose class was never compiled fails the scan, with what Java
  // printed up to then; the capture files are emptied.
  auto jvm = plugin.jvm();
  ASSERT_TRUE(jvm);
  // Thread.dumpStack writes a stack trace to the JVM's stderr, and the failed scan below must
  // report that output in its message.
  ASSERT_TRUE((*jvm)->jvm().invoke_static("java.lang.Thread", "dumpStack", {}));
  // Ghost.java is never compiled, so the scanner cannot load calc.Ghost.
  dir.write("calc/test/calc/Ghost.java", "package calc;\npublic class Ghost {}\n");
  auto failed = scan_ant_exercise(plugin, path, "calc/test");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), JavaRunError::Kind::JavaBridge);
  EXPECT_TRUE(failed.error().message().starts_with(
      "Java bridge error\nstdout: \nstderr: java.lang.Exception: Stack trace\n"))
      << failed.error().message();
  EXPECT_EQ(failed.error().source()->message(),
            "calling findTests: java.lang.ClassNotFoundException: calc.Ghost");
  // After the failure, the stdout and stderr capture files are empty again.
  EXPECT_EQ(testing::read_all((*jvm)->stdout_file()), "");
  EXPECT_EQ(testing::read_all((*jvm)->stderr_file()), "");

  // No longer an Ant exercise: refused before any walk.
  fs::remove(path / "build.xml");
  fs::remove_all(path / "test");
  auto invalid = scan_ant_exercise(plugin, path, "calc/test");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(),
            fmt::format("{} did not contain a valid exercise", path.string()));
}

TEST_F(AntExercise, PassingRun) {
  auto result = run();
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::Passed);
  EXPECT_EQ(result->test_results, (std::vector<TestResult>{{.name = "calc.CalcTest adds",
                                                            .successful = true,
                                                            .points = {"calc", "1.1", "1.2"},
                                                            .message = "",
                                                            .exception = {}},
                                                           {.name = "calc.CalcTest subtracts",
                                                            .successful = true,
                                                            .points = {"calc"},
                                                            .message = "",
                                                            .exception = {}}}));
  // Two logs come back. results.txt is removed after reading, while the build log and the compiled
  // test class stay.
  EXPECT_EQ(result->logs.size(), 2u);
  EXPECT_FALSE(fs::exists(path / "results.txt"));
  EXPECT_TRUE(fs::exists(path / "build_log.txt"));
  EXPECT_TRUE(fs::exists(path / "build/test/classes/calc/CalcTest.class"));
}

TEST_F(AntExercise, FailingTestGivesItsMessageAndStackFrames) {
  // subtract now returns b - a, so the test's expected 1 comes out as -1 and only subtracts fails.
  dir.write("calc/src/calc/Calc.java",
            "package calc;\npublic class Calc {\n"
            "  public static int add(int a, int b) { return a + b; }\n"
            "  public static int subtract(int a, int b) { return b - a; }\n}\n");
  auto result = run();
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 2u);
  EXPECT_TRUE(result->test_results[0].successful);
  const auto& failed = result->test_results[1];
  EXPECT_EQ(failed.name, "calc.CalcTest subtracts");
  EXPECT_FALSE(failed.successful);
  EXPECT_EQ(failed.message, "expected:<1> but was:<-1>");
  ASSERT_FALSE(failed.exception.empty());
  EXPECT_EQ(failed.exception[0], "java.lang.AssertionError: expected:<1> but was:<-1>");
  // Stack frames come as "file:line: class.method" strings, and the one from CalcTest.subtracts
  // must be among them.
  EXPECT_NE(std::ranges::find(failed.exception, "CalcTest.java:18: calc.CalcTest.subtracts"),
            failed.exception.end())
      << fmt::format("{}", fmt::join(failed.exception, "\n"));
}

TEST_F(AntExercise, CompileFailureIsCompilationFailedWithTheBuildsOutput) {
  // Without its closing brace the class does not compile, and the build's own output goes into the
  // logs under stdout and stderr.
  dir.write("calc/src/calc/Calc.java", "package calc;\npublic class Calc {\n");
  auto result = run();
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::CompilationFailed);
  EXPECT_TRUE(result->test_results.empty());
  EXPECT_NE(result->logs.at("stdout").find("Calc.java"), std::string::npos);
  EXPECT_NE(result->logs.at("stderr").find("BUILD FAILED"), std::string::npos);
}

TEST_F(AntExercise, ATestRunningPastTheTimeOutIsAnError) {
  // add never returns, and tests_timeout_ms lowers the limit to 3000 ms, so the runner is stopped
  // and the run ends in an error rather than in results.
  dir.write("calc/src/calc/Calc.java",
            "package calc;\npublic class Calc {\n"
            "  public static int add(int a, int b) { while (true) { Thread.onSpinWait(); } }\n"
            "  public static int subtract(int a, int b) { return a - b; }\n}\n");
  dir.write("calc/.velkproject.yml", "tests_timeout_ms: 3000\n");
  auto result = run();
  ASSERT_FALSE(result);
  ASSERT_EQ(result.error().kind(), FrameworkError::Kind::Plugin);
  // The plugin error wraps a JavaRunError of kind Velk, and its chain mentions the time-out.
  const auto* java = dynamic_cast<const JavaRunError*>(result.error().source());
  ASSERT_NE(java, nullptr);
  ASSERT_EQ(java->kind(), JavaRunError::Kind::Velk);
  EXPECT_TRUE(
      error_chain(result.error()).starts_with("Error in plugin: Error: Failed to run command"))
      << error_chain(result.error());
  EXPECT_NE(error_chain(result.error()).find("timed out"), std::string::npos)
      << error_chain(result.error());
}

TEST_F(AntExercise, TheRunnersCommandLine) {
  ASSERT_TRUE(testing::must(build_ant_project(path)).status.success());
  dir.write("calc/lib/endorsed/x.jar", "");
  // The java child records its arguments and answers with no results; the
  // Java home query goes to the real one.
  const auto real_java = testing::find_on_path("java");
  ASSERT_TRUE(real_java.has_value());
  // The fake hands the properties query to the real java. Otherwise it writes each argument on its
  // own line, then its working directory with symlinks resolved, and answers with an empty results
  // list.
  write_script(dir / "bin/java",
               fmt::format("[ \"$1\" = -XshowSettings:properties ] && exec '{}' \"$@\"\n"
                           "for a in \"$@\"; do echo \"$a\"; done >'{}'\npwd -P >>'{}'\n"
                           "echo '[]' >results.txt\n",
                           real_java->string(), (dir / "args").string(), (dir / "args").string()));
  const testing::ScopedEnv search_path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
  // "-Dfoo=a b" must come out as one argument keeping its inner space, and the lone "+" must add
  // no argument.
  const testing::ScopedEnv options("JVM_OPTIONS", " -Xmx1g + +-Dfoo=a b ");
  AntPlugin plugin;
  auto ran = run_junit_runner(plugin, path, TestTimeout{.seconds = 60});
  ASSERT_TRUE(ran) << error_chain(ran.error());
  EXPECT_EQ(ran->first, path / "results.txt");
  auto class_path = get_ant_class_path(path);
  ASSERT_TRUE(class_path);
  // The expected order is the JVM options, the test class dir, the relative results file name, the
  // endorsed dirs (since lib/endorsed exists), the class path, the main class, then one argument
  // per test with its points in braces. The last line shows the child ran in the canonical
  // exercise directory. {{ and }} are literal braces in fmt.
  EXPECT_EQ(testing::read_all(dir / "args"),
            fmt::format("-Xmx1g\n-Dfoo=a b\n-Dvelk.test_class_dir={0}/test\n"
                        "-Dvelk.results_file=results.txt\n-Djava.endorsed.dirs={0}/lib/endorsed\n"
                        "-cp\n{1}\nlab.velk.testrunner.Main\ncalc.CalcTest.adds{{calc,1.1,1.2}}\n"
                        "calc.CalcTest.subtracts{{calc}}\n{2}\n",
                        path.string(), *class_path, fs::canonical(path).string()));
}

TEST_F(AntExercise, AnEmptyTestFolderRunsNoTestsAndIsReportedAsSuch) {
  fs::remove_all(path / "test");
  fs::create_directory(path / "test");
  // An empty test folder is not an error: the run reports a single failed result named "Tests
  // found test".
  auto result = run();
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status, RunOutcome::TestsFailed);
  ASSERT_EQ(result->test_results.size(), 1u);
  EXPECT_EQ(result->test_results[0].name, "Tests found test");
}

}  // namespace
}  // namespace velk
