/*
 * Tests the Java plugin's setup. It checks how a carried archive is placed into the cache under
 * XDG_DATA_HOME and which message it logs, what the two carried jars contain, the order in which a
 * JAVA_HOME's library paths are tried, and what starting the Java machine produces. Tests that
 * start the machine use the JvmStart fixture, which requires a runtime library and points the
 * cache at a fresh temporary directory. The machine is one per process, so tests that need the
 * first start skip themselves when one already runs.
 */
#include "plugins/java/jvm_context.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/java/carried_java.h"
#include "support/log_capture.h"
#include "support/required_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

// True as soon as any path listed by libjvm_candidates exists on disk.
bool java_runtime_present() {
  for (const auto& candidate : java::libjvm_candidates())
    if (fs::exists(candidate)) return true;
  return false;
}

// One state of the cache file before placing. `cached` is the file's prior content, `rewritten`
// says whether placing must write the file, and `log_line` is the single message expected under
// the velkit_java target.
struct PlaceCase {
  const char* name;
  std::optional<std::string> cached;  // none: no file
  bool rewritten;
  const char* log_line;  // none when nothing is logged
};

TEST(PlaceCarriedArchive, BringsTheCachedCopyToTheCarriedBytes) {
  const std::string carried = "PK\x03\x04 carried archive";
  std::string one_changed = carried;
  // Flipping the low bit of the sixth byte keeps the length but changes exactly one byte, so a
  // size comparison alone cannot make this copy look current.
  one_changed[5] ^= 1;
  // Only the absent file logs a read failure. Every other mismatch, the empty file included, logs
  // an update, and a file that already matches logs nothing.
  const PlaceCase cases[] = {
      {"absent", std::nullopt, true, "failed to read test jar, writing"},
      {"current", carried, false, nullptr},
      {"one byte changed", one_changed, true, "updating test jar"},
      {"longer", carried + "x", true, "updating test jar"},
      {"shorter", carried.substr(0, carried.size() - 1), true, "updating test jar"},
      {"empty", std::string(), true, "updating test jar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir home;
    // With XDG_DATA_HOME at the fresh directory, placing resolves the relative path below
    // home/velk, which is the target expected here.
    const testing::ScopedEnv data("XDG_DATA_HOME", home.path().string());
    const fs::path target = home / "velk/sub/test.jar";
    if (c.cached) home.write("velk/sub/test.jar", *c.cached);
    // The prior modification time exists only when a file was written beforehand. It is compared
    // only in the unchanged case, to show that the current copy was not rewritten.
    const auto before = c.cached ? fs::last_write_time(target) : fs::file_time_type();
    testing::LogCapture logs;
    auto placed = place_carried_archive({carried, "sub/test.jar", "test jar"});
    ASSERT_TRUE(placed) << placed.error().message();
    EXPECT_EQ(*placed, target);
    EXPECT_EQ(testing::read_all(target), carried);
    if (!c.rewritten) {
      EXPECT_EQ(fs::last_write_time(target), before);
    }
    std::vector<std::string> messages;
    // Only messages of the velkit_java target are kept, so log lines of other targets cannot break
    // the exact-list comparison.
    for (const auto& line : logs.lines())
      if (line.target == "velkit_java") messages.push_back(line.message);
    if (c.log_line) {
      EXPECT_EQ(messages, std::vector<std::string>{c.log_line});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST(PlaceCarriedArchive, AnUnreadableTargetThatCannotBeWrittenIsAFileError) {
  testing::TempDir home;
  const testing::ScopedEnv data("XDG_DATA_HOME", home.path().string());
  fs::create_directories(home / "velk/test.jar");  // a directory reads and writes as nothing
  testing::LogCapture logs;
  // Placing first tries to read the target, which fails on a directory and is logged, and then
  // fails to create the file there, so both the log line and a FileError are expected.
  auto placed = place_carried_archive({"bytes", "test.jar", "test jar"});
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().kind(), JavaRunError::Kind::FileError);
  EXPECT_EQ(error_chain(placed.error()),
            fmt::format("File IO error: Failed to create file at {}: Is a directory (os error 21)",
                        (home / "velk/test.jar").string()));
  EXPECT_TRUE(logs.contains("failed to read test jar, writing"));
}

TEST(CarriedJava, TheRunnerArchiveIsTheBuiltOneWithTheRunnerTheScannerAndJUnit) {
  const std::string_view jar = carried_junit_runner_jar();
  // The carried bytes must equal the jar found at VELK_JUNIT_RUNNER_JAR, so any difference between
  // the embedded archive and the built one fails here.
  EXPECT_EQ(jar, testing::read_all(VELK_JUNIT_RUNNER_JAR));
  // A zip's directory holds its entries' names as they stand.
  for (const char* entry :
       {"lab/velk/testrunner/Main.class", "lab/velk/testscanner/TestScanner.class",
        "lab/velk/Points.class", "org/junit/runner/JUnitCore.class", "org/hamcrest/Matcher.class"})
    EXPECT_NE(jar.find(entry), std::string_view::npos) << entry;
  // The bridge jar is checked only for this one entry name.
  EXPECT_NE(carried_java_bridge_jar().find("lab/velk/bridge/Json.class"), std::string_view::npos);
}

// Where Java 8 keeps its library below "lib", on the machines we build for.
constexpr std::string_view kJava8ArchFolder =
#if defined(__x86_64__)
    "amd64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "";
#endif

TEST(LibjvmCandidates, ASetJavaHomeIsTriedInTheLayoutsOfJava9AndOfJava8) {
  // Without a known folder the Java 8 paths cannot be spelled, so the test skips instead of
  // expecting a wrong list.
  if (kJava8ArchFolder.empty()) GTEST_SKIP() << "no Java 8 folder known for this architecture";
  const testing::ScopedEnv home("JAVA_HOME", "/opt/java");
  // With JAVA_HOME set, exactly three candidates are expected in this order: the newer layout
  // first, then the two Java 8 layouts.
  EXPECT_EQ(java::libjvm_candidates(),
            (std::vector<std::string>{
                "/opt/java/lib/server/libjvm.so",
                // Java 8's runtime as the home, then its development kit.
                fmt::format("/opt/java/lib/{}/server/libjvm.so", kJava8ArchFolder),
                fmt::format("/opt/java/jre/lib/{}/server/libjvm.so", kJava8ArchFolder)}));
}

// The Java machine: one per process, so each test that starts one runs in
// a process of its own (as ctest runs them).
class JvmStart : public ::testing::Test {
 protected:
  // Every test of the fixture needs a loadable libjvm.so. The macro receives the presence check
  // and a description of what is required.
  void SetUp() override {
    VELK_REQUIRE_TOOL(java_runtime_present(), "the Java runtime library (libjvm.so)");
  }
  // Member order matters here. home is built before data, so XDG_DATA_HOME can take its path, and
  // data is destroyed first, which restores the variable before the directory goes.
  testing::TempDir home;
  testing::ScopedEnv data{"XDG_DATA_HOME", home.path().string()};
};

TEST_F(JvmStart, FirstStartFillsTheCacheAndCapturesJavaOutputUntilReleased) {
  testing::LogCapture logs;
  // The cache starts empty, so the first start writes both jars and logs a read failure for each.
  auto context = start_java_plugin();
  ASSERT_TRUE(context) << error_chain(context.error());
  EXPECT_EQ(testing::read_all(home / "velk/velk-junit-runner.jar"), carried_junit_runner_jar());
  EXPECT_EQ(testing::read_all(home / "velk/bridge-assets/java-bridge.jar"),
            carried_java_bridge_jar());
  EXPECT_TRUE(logs.contains("failed to read velk junit runner jar, writing"));
  EXPECT_TRUE(logs.contains("failed to read java bridge jar, writing"));

  const fs::path out = context->stdout_file();
  const fs::path err = context->stderr_file();
  // Java's standard output and error go to two distinct files. Nothing has been printed yet, so
  // the output file reads empty.
  EXPECT_NE(out, err);
  EXPECT_EQ(testing::read_all(out), "");
  // Thread.dumpStack prints to System.err.
  auto dumped = context->jvm().invoke_static("java.lang.Thread", "dumpStack", {});
  ASSERT_TRUE(dumped) << dumped.error().message();
  EXPECT_NE(testing::read_all(err).find("java.lang.Exception: Stack trace"), std::string::npos);
  // Output stays empty after the stack dump, which shows that error output is not mixed into it.
  EXPECT_EQ(testing::read_all(out), "");

  // A second start shares the machine and finds the cache current.
  testing::LogCapture second_logs;
  {
    auto second = start_java_plugin();
    ASSERT_TRUE(second) << error_chain(second.error());
    // Both jars already match the carried bytes, so a second start logs neither an update nor a
    // read failure.
    EXPECT_FALSE(second_logs.contains("updating"));
    EXPECT_FALSE(second_logs.contains("failed to read"));
  }
  // Assigning an error destroys the held context. After that its two capture files are gone, while
  // the cached jar stays.
  context = std::unexpected(JavaRunError::cache_dir());
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(err));
  EXPECT_TRUE(fs::exists(home / "velk/velk-junit-runner.jar"));
}

TEST_F(JvmStart, AJavaFailureIsAJavaBridgeErrorWithoutOutputs) {
  auto context = start_java_plugin();
  ASSERT_TRUE(context) << error_chain(context.error());
  // The parent directory does not exist, so Java's createNewFile throws. The failure arrives as a
  // JavaBridge error with no captured output, and the Java exception is in its source.
  auto stream = open_print_stream(context->jvm(), (home / "no/such/dir/file").string());
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind(), JavaRunError::Kind::JavaBridge);
  EXPECT_EQ(stream.error().message(), "Java bridge error\nstdout: none\nstderr: none\n");
  EXPECT_EQ(stream.error().source()->message(),
            fmt::format("calling createNewFile: java.io.IOException: No such file or directory"));
}

// JAVA_HOME at the runtime inside a Java 8 development kit ("…/jre"), whose
// library lies in the folder of the machine's architecture: the library of
// this machine's Java, linked there.
TEST_F(JvmStart, AJava8RuntimeAsJavaHomeStarts) {
  // This test needs the process's first start, so it skips when a machine already runs.
  if (java::Jvm::is_started()) GTEST_SKIP() << "a Java machine already runs in this process";
  std::optional<fs::path> real;
  // The first existing candidate, resolved through links, is the real library that the Java 8
  // layout built below links to.
  for (const auto& candidate : java::libjvm_candidates())
    if (!real && fs::exists(candidate)) real = fs::canonical(candidate);
  // SetUp's presence check already found an existing candidate, so one is expected here.
  ASSERT_TRUE(real);
  if (kJava8ArchFolder.empty()) GTEST_SKIP() << "no Java 8 folder known for this architecture";
  testing::TempDir jdk;
  // The library sits at jre/lib/<arch>/server and JAVA_HOME is the jre folder itself, so of the
  // three candidate forms only the second one, home/lib/<arch>/server, finds it.
  const fs::path library = jdk / "jre/lib" / kJava8ArchFolder / "server/libjvm.so";
  fs::create_directories(library.parent_path());
  fs::create_symlink(*real, library);
  const testing::ScopedEnv env("JAVA_HOME", (jdk / "jre").string());
  auto context = start_java_plugin();
  ASSERT_TRUE(context) << error_chain(context.error());
}

TEST_F(JvmStart, WithoutAJavaRuntimeLibraryTheStartPanics) {
  if (java::Jvm::is_started()) GTEST_SKIP() << "a Java machine already runs in this process";
  testing::TempDir java_home;
  // JAVA_HOME points at an empty directory, so every candidate path derived from it is missing.
  // The start then fails with JavaBridgePanic, and its message lists every candidate that was
  // tried.
  const testing::ScopedEnv env("JAVA_HOME", java_home.path().string());
  auto context = start_java_plugin();
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().kind(), JavaRunError::Kind::JavaBridgePanic);
  EXPECT_EQ(context.error().message(),
            fmt::format("Java bridge panicked: no Java runtime library (libjvm.so) could be "
                        "loaded; looked for: {}. Install a Java runtime or set JAVA_HOME to one",
                        fmt::join(java::libjvm_candidates(), ", ")));
  // The archives were placed before the start.
  EXPECT_TRUE(fs::exists(home / "velk/velk-junit-runner.jar"));
}

}  // namespace
}  // namespace velk
