#include "util/progress_tracker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velk::detail {

namespace {

struct TrackerState {
  std::vector<uint32_t> stages;  // remaining steps per open stage, innermost last
  uint32_t total = 0;            // remaining steps over all open stages
  double fraction = 0;
  MonotonicInstant start;
  std::unordered_map<std::type_index, std::any> subscribers;
};

struct Tracker {
  std::mutex mutex;
  bool poisoned = false;
  std::function<MonotonicInstant()> now = [] { return std::chrono::steady_clock::now(); };
  std::optional<TrackerState> state;  // empty until the first subscription
};

// Never destroyed: reporting threads that the program leaves running may
// still report while static objects are torn down at exit.
Tracker& tracker() {
  static auto* instance = new Tracker;
  return *instance;
}

// Takes the tracker's lock; a callback that threw while holding it left the
// state half-updated, which is a broken invariant for every later caller.
std::unique_lock<std::mutex> lock_tracker(Tracker& t) {
  std::unique_lock lock(t.mutex);
  if (t.poisoned) {
    std::fputs("only fails if the lock is poisoned; we should never panic while holding the lock\n",
               stderr);
    std::abort();
  }
  return lock;
}

// The smaller of 1 and the value; a value that is not a number gives 1.
double capped(double value) { return std::fmin(1.0, value); }

// Applies the stage change; false when there is nothing to notify.
bool apply(TrackerState& s, StageOp op, uint32_t steps) {
  switch (op) {
    case StageOp::Start:
      s.total += steps;
      s.stages.push_back(steps);
      return true;
    case StageOp::Step:
      if (s.stages.empty()) return false;
      if (s.stages.back() > 0) {
        s.fraction = capped(s.fraction + (1 - s.fraction) / static_cast<double>(s.total));
        --s.stages.back();
        --s.total;
      }
      return true;
    case StageOp::Finish: {
      if (s.stages.empty()) return false;
      uint32_t remaining = s.stages.back();
      s.stages.pop_back();
      s.fraction = capped(s.fraction + remaining * (1 - s.fraction) / static_cast<double>(s.total));
      s.total -= remaining;
      return true;
    }
  }
  return false;
}

}  // namespace

void subscribe_progress(std::type_index type, std::any callback) {
  auto& t = tracker();
  {
    auto lock = lock_tracker(t);
    if (!t.state) {
      t.state.emplace();
      t.state->start = t.now();
    }
    // The old callback leaves the lock with `callback` and is released
    // outside it, so that whatever its destruction does cannot wait on us.
    std::swap(t.state->subscribers[type], callback);
  }
}

void report_stage(StageOp op, uint32_t steps, std::type_index type, Deliver deliver,
                  void* context) {
  auto& t = tracker();
  auto lock = lock_tracker(t);
  if (!t.state) return;
  auto& s = *t.state;
  bool notify = apply(s, op, steps);
  if (notify) {
    if (auto it = s.subscribers.find(type); it != s.subscribers.end()) {
      try {
        deliver(context, it->second, s.fraction, elapsed_millis_between(s.start, t.now()),
                op == StageOp::Finish);
      } catch (...) {
        t.poisoned = true;
        throw;
      }
    }
  }
  // After the notification, so the subscriber sees the final fraction.
  if (op == StageOp::Finish && s.total == 0 && std::fabs(s.fraction - 1) < 0.001) s.fraction = 0;
}

void reset_progress_tracker(std::function<MonotonicInstant()> now) {
  auto& t = tracker();
  std::optional<TrackerState> old;
  {
    std::lock_guard lock(t.mutex);
    old.swap(t.state);
    t.poisoned = false;
    t.now = now ? std::move(now) : [] { return std::chrono::steady_clock::now(); };
  }
}

}  // namespace velk::detail
