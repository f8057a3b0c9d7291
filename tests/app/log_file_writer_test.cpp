/*
 * Tests LogFileWriter, which takes records through push() and hands them to an Output callback on
 * a writer of its own. HeldOutput stands in for that output and can block inside the callback.
 * This lets the tests fill the bounded queue and make shutdown() time out. The tests check order
 * and completeness at shutdown, dropping and counting when the queue is full, a bounded wait on a
 * stuck output, and writing to and closing a file descriptor.
 */
#include "app/logging/log_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// An output that records what it was given and can be held shut, as a
// file on a stalled disk would be.
class HeldOutput {
 public:
  LogFileWriter::Output output() {
    // Counts the call and wakes waiters before blocking, so wait_for_call() can see the writer is
    // inside the output even while the output is held.
    return [this](std::string_view bytes) {
      std::unique_lock lock(mutex_);
      ++calls_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      written_ += bytes;
      return true;
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits until the writer is inside the output.
  void wait_for_call() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return calls_ > 0; });
  }
  std::string written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int calls_ = 0;
  std::string written_;
};

TEST(LogFileWriter, WritesEveryRecordInOrderBeforeShutdownReturns) {
  HeldOutput out;
  std::string expected;
  {
    LogFileWriter writer(out.output());
    for (int i = 0; i < 1000; ++i) {
      std::string record = "record " + std::to_string(i) + "\n";
      expected += record;
      ASSERT_TRUE(writer.push(record));
    }
    EXPECT_TRUE(writer.shutdown());
    EXPECT_FALSE(writer.push("after\n"));
    EXPECT_EQ(writer.dropped(), 0u);
  }
  EXPECT_EQ(out.written(), expected);
}

TEST(LogFileWriter, FullQueueDropsNewRecordsWithoutWaiting) {
  HeldOutput out;
  out.hold();
  // The queue holds 3 records: once a is taken off and blocked in the output, b, c and d fill the
  // queue, and e and f are refused and counted in dropped().
  LogFileWriter writer(out.output(), 3);
  ASSERT_TRUE(writer.push("a\n"));
  out.wait_for_call();  // "a" is taken off the queue and stuck in the output
  for (const char* record : {"b\n", "c\n", "d\n"}) EXPECT_TRUE(writer.push(record));
  EXPECT_FALSE(writer.push("e\n"));
  EXPECT_FALSE(writer.push("f\n"));
  EXPECT_EQ(writer.dropped(), 2u);
  out.release();
  EXPECT_TRUE(writer.shutdown());
  EXPECT_EQ(out.written(), "a\nb\nc\nd\n");
}

TEST(LogFileWriter, ShutdownGivesAStuckWriterOnlyTheWaitingTime) {
  auto out = std::make_shared<HeldOutput>();
  out->hold();
  auto start = std::chrono::steady_clock::now();
  {
    LogFileWriter writer(out->output());
    writer.push("stuck\n");
    out->wait_for_call();
    // shutdown(50ms) returns false because the record is still stuck after the wait. The writer's
    // destruction must not block either, which the five-second bound below checks.
    EXPECT_FALSE(writer.shutdown(50ms));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The writer finishes on its own once the output moves again.
  out->release();
  EXPECT_TRUE(testing::wait_until([&] { return !out->written().empty(); }));
  EXPECT_EQ(out->written(), "stuck\n");
}

TEST(LogFileWriter, WritesToAFileDescriptorAndClosesIt) {
  testing::TempDir dir;
  auto path = dir / "log.txt";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  {
    auto writer = LogFileWriter::over_fd(fd);
    writer->push("one\n");
    writer->push("two\n");
  }
  EXPECT_EQ(testing::read_all(path), "one\ntwo\n");
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
}

}  // namespace
}  // namespace velk
