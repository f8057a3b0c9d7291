#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velk {

/// Saves handed in from many threads, done one at a time and grouped: an
/// item handed in while a save runs is left to the next save, which takes
/// every item handed in meanwhile. The thread that finds no save running
/// becomes the saver and goes on until nothing waits; the others return at
/// once. So once every thread that hands items in has returned, every item
/// has been saved.
template <typename T>
class SaveGroups {
 public:
  /// `save` gets each group in the order its items were handed in; it runs
  /// on the saving thread with no lock of this object held.
  explicit SaveGroups(std::function<void(std::vector<T>)> save) : save_(std::move(save)) {}

  void add(T item) {
    std::unique_lock lock(mutex_);
    pending_.push_back(std::move(item));
    if (saving_) return;
    saving_ = true;
    while (!pending_.empty()) {
      std::vector<T> group = std::exchange(pending_, {});
      lock.unlock();
      save_(std::move(group));
      lock.lock();
    }
    saving_ = false;
  }

 private:
  std::function<void(std::vector<T>)> save_;
  std::mutex mutex_;
  std::vector<T> pending_;
  bool saving_ = false;
};

}  // namespace velk
