/*
 * Tests start_logging, which reads filter directives and opens the log file. It returns a guard
 * that keeps logging on while it lives, and a problem message when setup fails. Off or empty
 * directives give no guard and touch no file. Accepted directives route both log() and log_event()
 * records through the filter into the file, with spans added per thread. Bad directives and
 * unsuitable paths such as directories, symbolic links and FIFOs leave logging off and the file
 * untouched.
 */
#include "app/logging/logging_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "app/logging/structured_log.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"
#include "util/log.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

TEST(LoggingSetup, OffCreatesNoFile) {
  testing::TempDir dir;
  auto file = dir / "velkterm.log";
  // A null pointer, an empty string, off, and a directive that turns off the only named target all
  // count as logging off.
  for (const char* directives : {static_cast<const char*>(nullptr), "", "off", "velkit=off"}) {
    auto start = start_logging(directives, file);
    EXPECT_EQ(start.guard, nullptr);
    EXPECT_EQ(start.problem, std::nullopt);
    EXPECT_FALSE(log_enabled("velkit", LogLevel::Error));
  }
  EXPECT_FALSE(fs::exists(file));
  // An old file is left alone.
  dir.write("velkterm.log", "old");
  (void)start_logging(nullptr, file);
  EXPECT_EQ(testing::read_all(file), "old");
}

TEST(LoggingSetup, LibraryAndProgramRecordsReachTheFileUnderTheFilter) {
  testing::TempDir dir;
  // The file is written first so that the regex match over the whole text proves the earlier
  // contents were replaced rather than appended to.
  auto file = dir.write("velkterm.log", "from an earlier run\n");
  {
    auto start = start_logging("info,velkit::config=trace", file);
    ASSERT_NE(start.guard, nullptr);
    EXPECT_EQ(start.problem, std::nullopt);
    log(LogLevel::Info, "velkit", "loaded {} exercises", 3);
    log(LogLevel::Debug, "velkit", "not shown");
    // This Trace record passes only through the velkit::config=trace directive, whose prefix
    // covers this deeper target, while the default level is info.
    log(LogLevel::Trace, "velkit::config::velk_config", "reading {}", "config.toml");
    LogSpan span("velk", "download", {{"course", "c1"}});
    std::thread([] { log_event(LogLevel::Warn, "velk", "on a worker", {{"id", "7"}}); }).join();
    log_event(LogLevel::Error, "velk", "failed", {{"exercise", "e1"}});
  }
  EXPECT_FALSE(log_enabled("velkit", LogLevel::Error));  // off again once released
  std::string text = testing::read_all(file);
  std::string ts = R"(  \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )";
  std::string at = R"(    at tests/app/logging_setup_test\.cpp:\d+\n)";
  std::regex layout(ts + R"( INFO velkit: loaded 3 exercises\n)" + at + "\n" +  //
                    ts + R"(TRACE velkit::config::velk_config: reading config\.toml\n)" + at +
                    "\n" +
                    // The span belongs to the thread that made it.
                    ts + R"( WARN velk: on a worker, id: 7\n)" + at + "\n" +  //
                    ts + R"(ERROR velk: failed, exercise: e1\n)" + at +
                    R"(    in velk::download with course: c1\n\n)");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST(LoggingSetup, NewFileIsForTheUserOnly) {
  testing::TempDir dir;
  auto file = dir / "velkterm.log";
  auto start = start_logging("error", file);
  ASSERT_NE(start.guard, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 0777 drops the file type bits, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LoggingSetup, ProblemsLeaveLoggingOff) {
  testing::TempDir dir;
  fs::create_directory(dir / "a-directory");
  dir.write("target", "keep");
  fs::create_symlink(dir / "target", dir / "link.log");
  ASSERT_EQ(::mkfifo((dir / "fifo.log").c_str(), 0600), 0);
  struct Case {
    const char* directives;
    fs::path file;
    std::string problem;
  } cases[] = {
      {"loud", dir / "x.log",
       "Failed to parse VELK_LOG: invalid level 'loud' in directive 'loud' (expected trace, "
       "debug, info, warn, error or off)"},
      {"info", dir / "a-directory", "Failed to create log file: Is a directory (os error 21)"},
      {"info", dir / "missing" / "x.log",
       "Failed to create log file: No such file or directory (os error 2)"},
      // Never through a symbolic link, which could point anywhere.
      {"info", dir / "link.log",
       "Failed to create log file: a symbolic link, which is not followed"},
      // Nor into a FIFO, whose open would wait for a reader.
      {"info", dir / "fifo.log", "Failed to create log file: not a regular file"},
  };
  for (const auto& c : cases) {
    // The call is first made in a child process, and returns_in_child must report that it came
    // back before the same call runs in this process.
    ASSERT_TRUE(testing::returns_in_child([&] { (void)start_logging(c.directives, c.file); }))
        << c.problem;
    auto start = start_logging(c.directives, c.file);
    EXPECT_EQ(start.guard, nullptr) << c.problem;
    EXPECT_EQ(start.problem, c.problem);
    EXPECT_FALSE(log_enabled("velk", LogLevel::Error));
  }
  // The case that fails on its directives never creates its file, and the symbolic link's target
  // keeps its contents.
  EXPECT_FALSE(fs::exists(dir / "x.log"));
  EXPECT_EQ(testing::read_all(dir / "target"), "keep");
}

}  // namespace
}  // namespace velk
