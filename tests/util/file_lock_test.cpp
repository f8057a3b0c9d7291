#include "util/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/error.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using testing::ChildChannel;
using testing::ForkedChild;
using testing::must;
using testing::read_all;

class FileLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

TEST_F(FileLockTest, OpenFileLockReadsTheFileUnderTheLock) {
  auto path = dir.write("config.toml", "projects_dir = \"/p\"\n");
  auto lock = must(open_file_lock(path));
  auto guard = must(lock.lock());
  EXPECT_EQ(must(guard.read_all()), "projects_dir = \"/p\"\n");
}

TEST_F(FileLockTest, OpenFileLockOnAMissingFileFailsAndCreatesNothing) {
  auto path = dir / "missing" / "credentials.json";
  auto lock = open_file_lock(path);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind(), FileError::Kind::FileOpen);
  EXPECT_EQ(error_chain(lock.error()),
            "Failed to open file at " + path.string() + ": No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(FileLockTest, CreateFileLockMakesMissingDirectoriesAndAnEmptyFile) {
  auto path = dir / "a" / "b" / "credentials.json";
  auto lock = must(create_file_lock(path));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(read_all(path), "");
  {
    auto guard = must(lock.lock());
    must(guard.write_all("{\"access_token\":\"t\"}"));
  }
  EXPECT_EQ(read_all(path), "{\"access_token\":\"t\"}");
}

// The old content must stay readable until the writer holds the lock; it is
// emptied by the first lock only, not by every later one.
TEST_F(FileLockTest, CreateFileLockEmptiesTheFileOnlyOnceTheLockIsHeld) {
  auto path = dir.write("config.toml", "old content that is long");
  auto lock = must(create_file_lock(path));
  EXPECT_EQ(read_all(path), "old content that is long");
  {
    auto guard = must(lock.lock());
    EXPECT_EQ(read_all(path), "");
    must(guard.write_all("new"));
  }
  {
    auto guard = must(lock.lock());
    must(guard.write_all("!"));
  }
  EXPECT_EQ(read_all(path), "new!");
}

TEST_F(FileLockTest, CreateFileLockFailures) {
  auto plain = dir.write("plain", "x");
  struct Case {
    std::filesystem::path path;
    FileError::Kind kind;
    std::string chain;
  };
  const Case cases[] = {
      // A parent that exists as a plain file is not created over.
      {plain / "config.toml", FileError::Kind::FileCreate,
       "Failed to create file at " + (plain / "config.toml").string() +
           ": Not a directory (os error 20)"},
      {plain / "sub" / "config.toml", FileError::Kind::DirCreate,
       "Failed to create directory at " + (plain / "sub").string() +
           ": Not a directory (os error 20)"},
      {dir.path(), FileError::Kind::FileCreate,
       "Failed to create file at " + dir.path().string() + ": Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto lock = create_file_lock(c.path);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind(), c.kind);
    EXPECT_EQ(error_chain(lock.error()), c.chain);
  }
}

// The settings directory's files are never reached through a link (a
// dangling one would make the token land where it points) and a FIFO put in
// their place never makes the open wait.
TEST_F(FileLockTest, LinksAndSpecialFilesAreRefusedWithoutWaiting) {
  auto target = dir / "elsewhere";
  auto dangling = dir / "dangling.json";
  std::filesystem::create_symlink(target, dangling);
  auto linked = dir / "linked.json";
  std::filesystem::create_symlink(dir.write("real.json", "{}"), linked);
  auto fifo = dir / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::string link = ": a symbolic link, which is not followed";
  const std::string special = ": not a regular file";
  struct Case {
    std::filesystem::path path;
    bool create;
    std::string chain;
  };
  const Case cases[] = {
      {dangling, true, "Failed to create file at " + dangling.string() + link},
      {linked, true, "Failed to create file at " + linked.string() + link},
      {linked, false, "Failed to open file at " + linked.string() + link},
      {fifo, true, "Failed to create file at " + fifo.string() + special},
      {fifo, false, "Failed to open file at " + fifo.string() + special},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    const auto open = [&] { return c.create ? create_file_lock(c.path) : open_file_lock(c.path); };
    ASSERT_TRUE(testing::returns_in_child([&] { (void)open(); }));
    auto lock = open();
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().kind(),
              c.create ? FileError::Kind::FileCreate : FileError::Kind::FileOpen);
    EXPECT_EQ(error_chain(lock.error()), c.chain);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  EXPECT_EQ(read_all(dir / "real.json"), "{}");
}

TEST_F(FileLockTest, RestrictToOwnerLeavesOnlyOwnerReadAndWrite) {
  auto path = dir / "credentials.json";
  auto lock = must(create_file_lock(path));
  ASSERT_TRUE(lock.restrict_to_owner());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileLockTest, LogsLockingAndUnlocking) {
  auto path = dir.write("config.toml", "");
  testing::LogCapture capture;
  {
    auto lock = must(open_file_lock(path));
    auto guard = must(lock.lock());
  }
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Trace);
  EXPECT_EQ(lines[0].target, "velkit_util::file_util");
  EXPECT_EQ(lines[0].message, "locking file " + path.string());
  EXPECT_EQ(lines[1].target, "velkit_util::file_util");
  EXPECT_EQ(lines[1].message, "unlocking file");
}

// The lock belongs to the open file, so a second one in the same process
// waits like another process would.
TEST_F(FileLockTest, SecondHandleInTheSameProcessWaits) {
  auto path = dir.write("config.toml", "a");
  auto first = must(open_file_lock(path));
  std::optional<FileLockGuard> held(must(first.lock()));
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_after_release{false};
  std::thread waiter([&] {
    auto second = must(open_file_lock(path));
    auto guard = must(second.lock());
    acquired_after_release = released.load();
  });
  EXPECT_TRUE(testing::wait_until([&] { return testing::lock_is_waited_for(path); }));
  released = true;
  held.reset();
  waiter.join();
  EXPECT_TRUE(acquired_after_release);
}

// Another process holds the lock of the file a writer wants to replace: the
// writer may open it at once, but the content stays whole until the holder
// lets go, and the writer's lock waits for that.
TEST_F(FileLockTest, SecondProcessWaitsAndTheOldContentStaysUntilThen) {
  auto path = dir.write("credentials.json", "old token");
  ForkedChild holder([&](const ChildChannel& parent) {
    auto lock = open_file_lock(path);
    if (!lock) return 1;
    auto guard = lock->lock();
    if (!guard) return 2;
    parent.send('L');
    if (parent.receive() != 'G') return 3;
    auto content = guard->read_all();
    if (!content || *content != "old token") return 4;
    parent.send('R');  // before the guard goes: the parent must see it once it holds the lock
    return 0;
  });
  ASSERT_EQ(holder.channel().receive(), 'L');

  auto writer = must(create_file_lock(path));
  EXPECT_EQ(read_all(path), "old token");
  char seen_when_acquired = '\0';
  std::thread waiter([&] {
    auto guard = must(writer.lock());
    seen_when_acquired = holder.channel().poll();
    must(guard.write_all("new"));
  });
  EXPECT_TRUE(testing::wait_until([&] { return testing::lock_is_waited_for(path); }));
  holder.channel().send('G');
  waiter.join();
  EXPECT_EQ(seen_when_acquired, 'R');
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(read_all(path), "new");
}

}  // namespace
}  // namespace velk
