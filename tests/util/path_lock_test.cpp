/*
 * Tests PathLock, which locks a directory by creating and locking .velk.lock inside it, or locks
 * an existing file itself. Either way it returns a guard whose destruction unlocks, and for a
 * directory also removes the lock file. Retries while a directory lock is held go through an
 * injected LockRetryClock. Here a virtual clock stands in for it, so waits and warnings run
 * without real sleeps. File locks block, so they are exercised with real threads and forked
 * children. Also covered: refused paths, trace logging, exclusion within one process and across
 * processes, and killed holders.
 */
#include "util/path_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Virtual time for the directory lock's waiting: a sleep only moves the clock
// (by `overshoot` more than asked, as real sleeps do) and runs `on_sleep`.
struct VirtualClock {
  // Time starts at the zero instant, so elapsed() is the sum of all sleeps, overshoots included.
  MonotonicInstant now{};
  std::chrono::milliseconds overshoot{0};
  int sleeps = 0;
  // Runs with the time before the sleep advances it. Tests use it to release a holder or to note
  // when a warning appeared.
  std::function<void(std::chrono::milliseconds at)> on_sleep;

  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - MonotonicInstant{});
  }
  // Both lambdas capture this, so the returned clock must not outlive the VirtualClock it came
  // from.
  LockRetryClock clock() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds duration) {
              ++sleeps;
              if (on_sleep) on_sleep(elapsed());
              // Each sleep counts once and advances by the request plus overshoot, for example 20
              // ms asked with 1 ms overshoot moves now by 21 ms.
              now += duration + overshoot;
            }};
  }
};

// Each test gets a fresh temporary directory and virtual clock. lock_file is declared after dir
// because its initializer reads dir.
class PathLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  VirtualClock vclock;
  std::filesystem::path lock_file = dir / ".velk.lock";
};

// Two rounds show the lock file is created on every lock and removed on every unlock, and that an
// uncontended lock never sleeps.
TEST_F(PathLockTest, DirectoryLockKeepsItsLockFileOnlyWhileHeld) {
  PathLock lock(dir.path(), vclock.clock());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      auto guard = must(lock.lock());
      EXPECT_EQ(guard.kind(), PathLockGuard::Kind::Directory);
      EXPECT_EQ(guard.path(), lock_file);
      EXPECT_TRUE(std::filesystem::is_regular_file(lock_file));
    }
    EXPECT_FALSE(std::filesystem::exists(lock_file));
  }
  EXPECT_EQ(vclock.sleeps, 0);
}

// Locking an existing file takes the lock on the file itself. Deleting the file while the guard is
// held does not bring it back at unlock.
TEST_F(PathLockTest, FileLockLetsTheHolderDeleteTheFile) {
  auto path = dir.write("credentials.json", "{}");
  PathLock lock(path);
  {
    auto guard = must(lock.lock());
    EXPECT_EQ(guard.kind(), PathLockGuard::Kind::File);
    EXPECT_EQ(guard.path(), path);
    ASSERT_TRUE(std::filesystem::remove(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // A file lock creates no .velk.lock in the file's parent directory.
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

// Dropping the guard releases the lock; otherwise this second lock() would block on it.
TEST_F(PathLockTest, FileCanBeLockedAgainAfterItsGuardIsDropped) {
  auto path = dir.write("config.toml", "");
  PathLock lock(path);
  { auto guard = must(lock.lock()); }
  auto again = must(lock.lock());
  EXPECT_EQ(again.path(), path);
}

// Each bad target fails at once with its own error kind and message, without a single sleep.
TEST_F(PathLockTest, LockFailures) {
  auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto link_target = dir / "elsewhere";
  auto with_link = dir / "with_link";
  std::filesystem::create_directories(with_link);
  // The link's target does not exist, so a lock file created through the link would show up at the
  // target.
  std::filesystem::create_symlink(link_target, with_link / ".velk.lock");
  auto with_dir = dir / "with_dir";
  std::filesystem::create_directories(with_dir / ".velk.lock");
  auto with_fifo = dir / "with_fifo";
  std::filesystem::create_directories(with_fifo);
  ASSERT_EQ(::mkfifo((with_fifo / ".velk.lock").c_str(), 0600), 0);

  struct Case {
    std::filesystem::path path;
    FileError::Kind kind;
    std::string chain;
  };
  // Paths that are missing or are FIFOs fail as InvalidLockPath. Trouble with .velk.lock itself
  // fails as FileCreate, with the OS error text where there is one.
  const Case cases[] = {
      {dir / "missing", FileError::Kind::InvalidLockPath,
       "Failed to lock " + (dir / "missing").string() + ": not a file or directory"},
      {fifo, FileError::Kind::InvalidLockPath,
       "Failed to lock " + fifo.string() + ": not a file or directory"},
      // A planted link must not make the lock create a file where it points.
      {with_link, FileError::Kind::FileCreate,
       "Failed to create file at " + (with_link / ".velk.lock").string() +
           ": a symbolic link, which is not followed"},
      {with_dir, FileError::Kind::FileCreate,
       "Failed to create file at " + (with_dir / ".velk.lock").string() +
           ": Is a directory (os error 21)"},
      {with_fifo, FileError::Kind::FileCreate,
       "Failed to create file at " + (with_fifo / ".velk.lock").string() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    PathLock lock(c.path, vclock.clock());
    auto guard = lock.lock();
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().kind(), c.kind);
    EXPECT_EQ(error_chain(guard.error()), c.chain);
  }
  EXPECT_FALSE(std::filesystem::exists(link_target));
  // No case is retried; each error ends lock() at once instead of being waited out.
  EXPECT_EQ(vclock.sleeps, 0);
}

// Run in a child that gives up root, which would ignore the file modes.
TEST_F(PathLockTest, FailuresForLackOfRights) {
  // Exit code of a child that runs as root and cannot switch users; the parent skips the test
  // instead of failing it.
  constexpr int kCannotDropRoot = 10;
  auto read_only = dir / "read_only";
  std::filesystem::create_directories(read_only);
  auto unreadable = dir.write("unreadable", "x");
  // The read-only directory forbids creating .velk.lock and the file without permissions cannot be
  // opened. others_exec on the temporary directory lets the unprivileged child reach both.
  std::filesystem::permissions(
      read_only, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                     std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);

  ForkedChild child([&](const ChildChannel&) {
    // The group id is set before the user id, because a process that has given up root can no
    // longer change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {read_only, "Failed to create file at " + (read_only / ".velk.lock").string() +
                        ": Permission denied (os error 13)"},
        {unreadable,
         "Failed to open file at " + unreadable.string() + ": Permission denied (os error 13)"},
    };
    // Mismatches are printed to stderr and counted, since the child reports to the parent only
    // through its exit code.
    int failures = 0;
    for (const auto& [path, chain] : cases) {
      PathLock lock(path, vclock.clock());
      auto guard = lock.lock();
      auto actual = guard ? std::string("locked") : error_chain(guard.error());
      if (actual != chain) {
        std::fprintf(stderr, "%s: got \"%s\"\n", path.c_str(), actual.c_str());
        ++failures;
      }
    }
    return failures;
  });
  int code = child.wait();
  if (code == kCannotDropRoot) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(code, 0);
}

// Both lock kinds log at Trace under one target. A directory lock logs the directory when locking
// but the lock file when unlocking, while a file lock logs the file both times.
TEST_F(PathLockTest, LogsLockingAndUnlockingUnderItsTarget) {
  auto file = dir.write("config.toml", "");
  testing::LogCapture capture;
  {
    PathLock lock(dir.path(), vclock.clock());
    auto guard = must(lock.lock());
  }
  {
    PathLock lock(file);
    auto guard = must(lock.lock());
  }
  std::vector<std::string> messages;
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.level, LogLevel::Trace);
    EXPECT_EQ(line.target, "velkit_util::file_util::lock_windows");
    messages.push_back(line.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "locking " + dir.path().string(), "unlocking " + lock_file.string(),
                          "locking " + file.string(), "unlocking " + file.string()}));
}

// Two locks of one directory in one process exclude each other as two
// processes do.
TEST_F(PathLockTest, SecondDirectoryLockInTheSameProcessWaits) {
  PathLock first(dir.path());
  std::optional<PathLockGuard> held(must(first.lock()));
  // The first retry's sleep drops the holder, so the next attempt succeeds after exactly one
  // sleep.
  vclock.on_sleep = [&](std::chrono::milliseconds) { held.reset(); };
  PathLock second(dir.path(), vclock.clock());
  auto guard = must(second.lock());
  EXPECT_EQ(vclock.sleeps, 1);
  // The first guard's unlock removed the lock file; the second lock created it again and still
  // holds it.
  EXPECT_TRUE(std::filesystem::exists(lock_file));
}

// A file lock blocks inside lock() instead of retrying through the clock. So a real thread waits,
// and the lock is released only once it is seen to be waited for.
TEST_F(PathLockTest, SecondFileLockInTheSameProcessWaits) {
  auto path = dir.write("credentials.json", "{}");
  PathLock first(path);
  std::optional<PathLockGuard> held(must(first.lock()));
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_after_release{false};
  std::thread waiter([&] {
    PathLock second(path);
    auto guard = must(second.lock());
    // released is set before the holder goes, so a waiter that got through while the lock was
    // still held would read false.
    acquired_after_release = released.load();
  });
  EXPECT_TRUE(testing::wait_until([&] { return testing::lock_is_waited_for(path); }));
  released = true;
  held.reset();
  waiter.join();
  EXPECT_TRUE(acquired_after_release);
}

TEST_F(PathLockTest, SecondProcessWaitsForTheDirectoryLock) {
  // The child takes the directory lock, sends L, and keeps the lock until it receives G.
  ForkedChild holder([&](const ChildChannel& parent) {
    PathLock lock(dir.path());
    auto guard = lock.lock();
    if (!guard) return 1;
    parent.send('L');
    return parent.receive() == 'G' ? 0 : 2;
  });
  ASSERT_EQ(holder.channel().receive(), 'L');
  // The first failed attempt lets the holder go; the next one must succeed.
  int holder_exit = -1;
  vclock.on_sleep = [&](std::chrono::milliseconds) {
    // Only the first sleep frees the holder. Waiting for its exit makes sure its lock is gone
    // before the next attempt.
    if (vclock.sleeps != 1) return;
    holder.channel().send('G');
    holder_exit = holder.wait();
  };
  PathLock lock(dir.path(), vclock.clock());
  auto guard = must(lock.lock());
  EXPECT_EQ(vclock.sleeps, 1);
  EXPECT_EQ(holder_exit, 0);
  EXPECT_TRUE(std::filesystem::exists(lock_file));
}

TEST_F(PathLockTest, SecondProcessWaitsForTheFileLock) {
  auto path = dir.write("credentials.json", "{}");
  ForkedChild holder([&](const ChildChannel& parent) {
    PathLock lock(path);
    auto guard = lock.lock();
    if (!guard) return 1;
    parent.send('L');
    if (parent.receive() != 'G') return 2;
    parent.send('R');  // while still held
    return 0;
  });
  ASSERT_EQ(holder.channel().receive(), 'L');
  char seen_when_acquired = '\0';
  std::thread waiter([&] {
    PathLock lock(path);
    auto guard = must(lock.lock());
    // The holder sends R while still holding its lock, so a lock granted only after the holder's
    // release always finds R already sent.
    seen_when_acquired = holder.channel().poll();
  });
  EXPECT_TRUE(testing::wait_until([&] { return testing::lock_is_waited_for(path); }));
  holder.channel().send('G');
  waiter.join();
  EXPECT_EQ(seen_when_acquired, 'R');
  EXPECT_EQ(holder.wait(), 0);
}

// A holder that dies leaves `.velk.lock` on disk, but its lock went with it.
TEST_F(PathLockTest, LockFileOfAKilledHolderDoesNotBlock) {
  ForkedChild holder([&](const ChildChannel& parent) {
    PathLock lock(dir.path());
    auto guard = lock.lock();
    if (!guard) return 1;
    parent.send('L');
    (void)parent.receive(std::chrono::minutes(1));
    return 0;
  });
  ASSERT_EQ(holder.channel().receive(), 'L');
  // Killing the child ends its lock with the process.
  holder.kill();
  ASSERT_TRUE(std::filesystem::exists(lock_file));

  PathLock lock(dir.path(), vclock.clock());
  {
    auto guard = must(lock.lock());
    // A leftover lock file that no process holds is locked at the first attempt, without waiting.
    EXPECT_EQ(vclock.sleeps, 0);
  }
  // Unlocking removes the lock file even though this process did not create it.
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

// The first warning comes with the first attempt after 30 s of waiting, each
// later one with the first attempt more than 10 s after the previous one.
TEST_F(PathLockTest, WaitingWarnsAfterThirtySecondsThenEveryTenSeconds) {
  struct Case {
    std::chrono::milliseconds overshoot;
    std::vector<std::chrono::milliseconds> warned_at;
    std::vector<int> seconds;
  };
  // With no overshoot the attempts fall 500 ms apart. 30000 ms is not past 30 s, so the first
  // warning comes at 30500. 40500 is not more than 10 s later, so the next comes at 41000, then
  // 51500, reported as whole seconds 30, 41, 51. With 1 ms overshoot the attempts are 501 ms
  // apart: 30060 is the first past 30 s, and 40080 is 10020 ms after it.
  const Case cases[] = {
      {0ms, {30500ms, 41000ms, 51500ms}, {30, 41, 51}},
      {1ms, {30060ms, 40080ms, 50100ms}, {30, 40, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overshoot.count());
    // At Warn level the trace lines of locking and unlocking are not captured, so every captured
    // line is a waiting warning.
    testing::LogCapture capture(LogLevel::Warn);
    PathLock first(dir.path());
    std::optional<PathLockGuard> held(must(first.lock()));
    VirtualClock virtual_clock;
    virtual_clock.overshoot = c.overshoot;
    std::vector<std::chrono::milliseconds> warned_at;
    virtual_clock.on_sleep = [&](std::chrono::milliseconds at) {
      // A warning logged during an attempt is already captured when that attempt's sleep runs, so
      // the sleep's start time is the warning's time.
      if (capture.lines().size() > warned_at.size()) warned_at.push_back(at);
      // Releasing at 55 s ends the wait after the third warning and before any fourth could come.
      if (at >= 55s) held.reset();
    };
    PathLock second(dir.path(), virtual_clock.clock());
    { auto guard = must(second.lock()); }

    EXPECT_EQ(warned_at, c.warned_at);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), c.seconds.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].level, LogLevel::Warn);
      EXPECT_EQ(lines[i].target, "velkit_util::file_util::lock_windows");
      EXPECT_EQ(lines[i].message,
                "The program has been waiting for lock file " + lock_file.string() +
                    " to be deleted for " + std::to_string(c.seconds[i]) +
                    " seconds,\n                                    the lock file might "
                    "have been left over from a previous run due to an error.");
    }
  }
}

}  // namespace
}  // namespace velk
