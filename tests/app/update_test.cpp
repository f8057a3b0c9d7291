/*
 * Covers how the update command recovers when it cannot write to the target directory. It checks
 * how a file-creation failure is found anywhere in an error chain, and how the target path is
 * passed to an elevated copy of the program through a hand-over file, temp.txt in the projects
 * directory, that is taken once and refused when it is a link, a FIFO or not UTF-8. Restarting
 * elevated goes through a replaceable starter, so most tests record the argument lists instead of
 * starting anything, while the last one calls start_elevated itself.
 */
#include "app/commands/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/elevation.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds an error whose innermost message is the last cause, with each earlier cause wrapped
// around it and message outermost: causes {"a", "b"} with message m render as "m: a: b". With no
// causes the message alone is the error.
CommandError chain(std::string message, std::vector<std::string> causes) {
  CommandError error(causes.empty() ? std::move(message) : causes.back());
  for (auto it = causes.rbegin() + (causes.empty() ? 0 : 1); it != causes.rend(); ++it)
    error = std::move(error).context(*it);
  return causes.empty() ? error : std::move(error).context(std::move(message));
}

TEST(MentionsFailedFileCreation, LooksThroughEveryMessageOfTheChain) {
  struct Case {
    CommandError error;
    bool expected;
  };
  // Only the exact, case-sensitive phrase "Failed to create file" counts, found in any message of
  // the chain, even inside a longer message; a failure to create a directory does not.
  const Case cases[] = {
      {chain("Failed to create file at /p/x", {}), true},
      {chain("Failed to update exercises", {"Failed to create file at /p/x", "denied"}), true},
      {chain("outer", {"middle", "inner: Failed to create file at /p"}), true},
      {chain("Failed to create directory at /p", {"Failed to create dir"}), false},
      {chain("failed to create file", {}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mentions_failed_file_creation(c.error), c.expected) << c.error.render();
}

class Handover : public ::testing::Test {
 protected:
  testing::TempDir temp;
};

TEST_F(Handover, IsWrittenPrivatelyReplacingAnOlderOneAndTakenOnce) {
  // An older hand-over is already there; writing must replace its content, not add to it.
  const auto file = temp.path() / "temp.txt";
  std::ofstream(file) << "old;course";
  ASSERT_TRUE(write_handover(temp.path(), "/home/u/ä projects "));
  EXPECT_EQ(read_all(file), "/home/u/ä projects ");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the hand-over itself is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);

  auto taken = take_handover(temp.path());
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, "/home/u/ä projects ");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Taking the hand-over deletes it, so a second take fails with the file not found.
  auto again = take_handover(temp.path());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().render(), "No such file or directory (os error 2)");
}

TEST_F(Handover, RefusesTextThatIsNotUtf8AndStillDeletesIt) {
  std::ofstream(temp.path() / "temp.txt") << "/p\xff";
  auto taken = take_handover(temp.path());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().render(), "stream did not contain valid UTF-8");
  // The file is removed even though its text was refused.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "temp.txt"));
}

TEST_F(Handover, DoesNotFollowALinkInItsPlace) {
  std::ofstream(temp.path() / "secret") << "elsewhere";
  std::filesystem::create_symlink(temp.path() / "secret", temp.path() / "temp.txt");
  auto taken = take_handover(temp.path());
  ASSERT_FALSE(taken);
  EXPECT_EQ(read_all(temp.path() / "secret"), "elsewhere");
}

// The projects directory is anyone's to write to: a FIFO in the hand-over's
// place must not make the elevated copy wait for a writer.
TEST_F(Handover, RefusesAFifoInItsPlaceWithoutWaiting) {
  const auto fifo = temp.path() / "temp.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The first take runs in a child that must return, so a take that blocked opening the FIFO fails
  // the test instead of hanging it; only then is take_handover called here to check its error.
  ASSERT_TRUE(testing::returns_in_child([&] { (void)take_handover(temp.path()); }));
  auto taken = take_handover(temp.path());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().render(), "not a regular file");
}

// The elevated restart, with the output captured and the start replaced.
class RestartElevated : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::FILE* out = std::tmpfile();
  TerminalIo io{out, false, -1};
  std::vector<std::vector<std::string>> started;

  ~RestartElevated() override { std::fclose(out); }

  // The starter records each argument list and then succeeds, or fails with the given errno, so
  // tests can check what would have been started.
  ElevatedStarter starter(std::optional<int> failure) {
    return [this, failure](std::span<const std::string> argv) -> std::expected<void, IoError> {
      started.emplace_back(argv.begin(), argv.end());
      if (failure) return std::unexpected(IoError::from_errno(*failure));
      return {};
    };
  }

  std::string output() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    int c;
    while ((c = std::fgetc(out)) != EOF) text += static_cast<char>(c);
    return text;
  }
};

TEST_F(RestartElevated, OtherErrorsAreReturnedUnchangedWithoutHandover) {
  auto result = restart_elevated_after(io, temp.path(), "/t", "elevatedupdate",
                                       chain("Failed to update", {"timed out"}), starter({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().render(), "Failed to update: timed out");
  EXPECT_EQ(output(), "");
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "temp.txt"));
}

TEST_F(RestartElevated, FileCreationFailureHandsOverAndStartsTheElevatedCommand) {
  auto result = restart_elevated_after(
      io, temp.path(), "/target dir", "elevatedupdate",
      chain("x", {"Failed to create file at /target dir/a.py", "denied"}), starter({}));
  ASSERT_TRUE(result) << result.error().render();
  EXPECT_EQ(output(), "Starting new cmd with administrator privileges...\n");
  EXPECT_EQ(read_all(temp.path() / "temp.txt"), "/target dir");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0],
            (std::vector<std::string>{"cmd", "/C", "powershell", "-Command", "Start-Process",
                                      "velk.exe", "elevatedupdate", "-Verb", "RunAs"}));
}

TEST_F(RestartElevated, AFailedStartReportsBothErrorsAndRemovesTheHandover) {
  auto result = restart_elevated_after(io, temp.path(), "/t", "elevatedupdate",
                                       chain("Failed to create file at /t/a", {}), starter(ENOENT));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().render(), "launch failure: No such file or directory (os error 2)");
  EXPECT_EQ(output(),
            "Starting new cmd with administrator privileges...\nFailed to create file at /t/a\n");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "temp.txt"));
}

TEST_F(RestartElevated, AHandoverThatCannotBeWrittenReportsTheFirstErrorToo) {
  // A file where the projects directory should be: no permission bits
  // needed, so this holds for root too.
  const auto not_a_dir = temp.path() / "projects";
  std::ofstream(not_a_dir) << "x";
  // The hand-over cannot be written into a path that is a file, so no start is attempted; the
  // original error with its cause is printed after the notice, and the hand-over failure is
  // returned.
  auto result = restart_elevated_after(io, not_a_dir, "/t", "elevatedupdate",
                                       chain("Failed to create file at /t/.velk.lock", {"denied"}),
                                       starter({}));
  ASSERT_FALSE(result);
  const std::string render = result.error().render();
  EXPECT_TRUE(render.starts_with("Failed to create temporary file: Not a directory")) << render;
  EXPECT_EQ(output(),
            "Starting new cmd with administrator privileges...\n"
            "Failed to create file at /t/.velk.lock: denied\n");
  EXPECT_TRUE(started.empty());
}

TEST(StartElevated, StartsAProgramFromTheSearchPathAndReportsAMissingOne) {
  const std::vector<std::string> missing{"velk-no-such-program-anywhere", "x"};
  // The first element is a program looked up on the search path; a missing one gives the not-found
  // error, and an empty argument list is refused.
  auto failed = start_elevated(missing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "No such file or directory (os error 2)");
  const std::vector<std::string> present{"true", "ignored"};
  EXPECT_TRUE(start_elevated(present));
  EXPECT_FALSE(start_elevated(std::span<const std::string>{}));
}

}  // namespace
}  // namespace velk
