#include "util/save_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velk {
namespace {

using namespace std::chrono_literals;

// The first save waits until the test lets it go; the groups are recorded.
class HeldSaves {
 public:
  void save(std::vector<int> group) {
    std::unique_lock lock(mutex_);
    groups_.push_back(std::move(group));
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool wait_for_groups(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return groups_.size() >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::vector<int>> groups() {
    std::lock_guard lock(mutex_);
    return groups_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<int>> groups_;
  bool released_ = false;
};

TEST(SaveGroupsTest, ItemsHandedInDuringASaveGoTogetherInTheNext) {
  HeldSaves held;
  SaveGroups<int> saves([&](std::vector<int> group) { held.save(std::move(group)); });
  std::thread saver([&] { saves.add(1); });
  ASSERT_TRUE(held.wait_for_groups(1));
  // A save runs: these return at once, without saving and without waiting.
  saves.add(2);
  saves.add(3);
  std::thread other([&] { saves.add(4); });
  other.join();
  EXPECT_EQ(held.groups(), (std::vector<std::vector<int>>{{1}}));

  held.release();
  saver.join();
  // The saver went on until nothing waited: one more save held all three.
  EXPECT_EQ(held.groups(), (std::vector<std::vector<int>>{{1}, {2, 3, 4}}));

  // With no save running, the next item is saved at once by its own thread.
  saves.add(5);
  EXPECT_EQ(held.groups().back(), std::vector<int>{5});
}

TEST(SaveGroupsTest, ManyThreadsLoseNoItem) {
  std::mutex mutex;
  std::vector<int> saved;
  SaveGroups<int> saves([&](std::vector<int> group) {
    std::lock_guard lock(mutex);
    saved.insert(saved.end(), group.begin(), group.end());
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) saves.add(t * 1000 + i);
    });
  }
  for (auto& t : threads) t.join();
  std::sort(saved.begin(), saved.end());
  std::vector<int> expected;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 500; ++i) expected.push_back(t * 1000 + i);
  EXPECT_EQ(saved, expected);
}

}  // namespace
}  // namespace velk
