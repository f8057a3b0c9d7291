/*
 * Tests the progress tracker: a process-wide stack of stages whose fraction of work done is
 * reported to one subscriber per data type. Each report carries a message, optional data, a
 * finished flag and a time. Stages are shared across data types. Reports made before the first
 * subscription change nothing, and a new subscription replaces and releases the old callback.
 * Concurrent reports are serialised, and a callback that throws leaves the tracker unusable. The
 * fixture resets the tracker around each test with a clock read from its now member.
 */
#include "util/progress_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velk {
namespace {

using namespace std::chrono_literals;

struct Download {
  int id;
  bool operator==(const Download&) const = default;
};
struct Submission {
  std::string url;
};
struct NobodyListens {};

struct Seen {
  std::string message;
  double progress;
  bool finished;
};

class ProgressTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The injected clock reads the fixture's now, so tests move time by assigning it. TearDown
    // resets the tracker without this lambda, which captures the fixture.
    detail::reset_progress_tracker([this] { return now; });
  }
  void TearDown() override { detail::reset_progress_tracker(); }

  // Subscribes for T, recording every update in `out`.
  template <typename T>
  void record(std::vector<ProgressUpdate<T>>& out) {
    // The callback holds a reference to out, so out must outlive the subscription or be replaced
    // by a later one.
    subscribe_progress<T>([&out](ProgressUpdate<T> update) { out.push_back(std::move(update)); });
  }

  MonotonicInstant now{};
};

enum class Op { Start, Step, Finish };
struct Report {
  Op op;
  uint32_t steps;  // Start only
  // Whether this report must reach the subscriber; progress is checked only when it does.
  bool notifies;
  double progress;  // after the report, when it notifies
};

struct FractionCase {
  const char* name;
  std::vector<Report> reports;
};

// Every report goes to the one subscriber; the fractions it sees are those of
// the tracker's stages, including the reset after the last finish (seen by
// the start that follows it).
TEST_F(ProgressTrackerTest, FractionsOfStageSequences) {
  // In the inner-stage case, one of two outer steps gives 0.5. Each inner step then adds 0.125,
  // the inner finish counts its two remaining steps (0.875), and the outer's last step reaches 1.
  const FractionCase cases[] = {
      {"one stage of two steps",
       {{Op::Start, 2, true, 0},
        {Op::Step, 0, true, 0.5},
        {Op::Step, 0, true, 1},
        {Op::Finish, 0, true, 1},
        {Op::Start, 1, true, 0},
        {Op::Finish, 0, true, 1}}},
      {"inner stage shares the missing part",
       {{Op::Start, 2, true, 0},
        {Op::Step, 0, true, 0.5},
        {Op::Start, 3, true, 0.5},
        {Op::Step, 0, true, 0.625},
        {Op::Finish, 0, true, 0.875},
        {Op::Step, 0, true, 1},
        {Op::Finish, 0, true, 1},
        {Op::Start, 1, true, 0}}},
      {"stage of no steps finishes at 1, then resets",
       {{Op::Start, 0, true, 0},
        {Op::Finish, 0, true, 1},
        {Op::Start, 4, true, 0},
        {Op::Step, 0, true, 0.25}}},
      {"steps beyond the count leave the fraction",
       {{Op::Start, 1, true, 0},
        {Op::Step, 0, true, 1},
        {Op::Step, 0, true, 1},
        {Op::Finish, 0, true, 1}}},
      {"nothing open: steps and finishes notify nothing",
       {{Op::Step, 0, false, 0},
        {Op::Finish, 0, false, 0},
        {Op::Start, 2, true, 0},
        {Op::Step, 0, true, 0.5}}},
      {"finish with steps left counts them as done",
       {{Op::Start, 4, true, 0},
        {Op::Step, 0, true, 0.25},
        {Op::Finish, 0, true, 1},
        {Op::Start, 2, true, 0}}},
      // The reset looks at the remaining steps, not at the open stages.
      {"an open outer stage without steps left does not stop the reset",
       {{Op::Start, 0, true, 0},
        {Op::Start, 1, true, 0},
        {Op::Step, 0, true, 1},
        {Op::Finish, 0, true, 1},
        {Op::Step, 0, true, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so each sequence starts with no stages and no subscriber; time is not
    // checked here.
    detail::reset_progress_tracker();
    std::vector<ProgressUpdate<Download>> seen;
    record(seen);
    std::vector<Seen> expected;
    for (size_t i = 0; i < c.reports.size(); ++i) {
      const auto& r = c.reports[i];
      auto message = "report " + std::to_string(i);
      switch (r.op) {
        case Op::Start:
          start_stage<Download>(r.steps, message, std::nullopt);
          break;
        case Op::Step:
          progress_stage<Download>(message, std::nullopt);
          break;
        case Op::Finish:
          finish_stage<Download>(message, std::nullopt);
          break;
      }
      // Only finish reports are expected with finished set.
      if (r.notifies) expected.push_back({message, r.progress, r.op == Op::Finish});
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(expected[i].message);
      EXPECT_EQ(seen[i].message, expected[i].message);
      EXPECT_DOUBLE_EQ(seen[i].progress, expected[i].progress);
      EXPECT_EQ(seen[i].finished, expected[i].finished);
    }
  }
}

TEST_F(ProgressTrackerTest, ReportsBeforeTheFirstSubscriptionLeaveNoTrace) {
  // These reports, including the start of seven steps, leave no open stage, so the later two-step
  // stage starts from 0 as if alone.
  start_stage<Download>(3, "lost", Download{1});
  progress_stage<Download>("lost", std::nullopt);
  start_stage<Download>(7, "lost", std::nullopt);
  std::vector<ProgressUpdate<Download>> seen;
  record(seen);
  start_stage<Download>(2, "first", std::nullopt);
  progress_stage<Download>("step", std::nullopt);
  finish_stage<Download>("done", std::nullopt);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_DOUBLE_EQ(seen[0].progress, 0);
  EXPECT_DOUBLE_EQ(seen[1].progress, 0.5);
  EXPECT_DOUBLE_EQ(seen[2].progress, 1);
}

// Stages are shared whatever their data type; each update goes only to the
// subscriber of its own type.
TEST_F(ProgressTrackerTest, UpdatesReachOnlyTheSubscriberOfTheirDataType) {
  std::vector<ProgressUpdate<Download>> downloads;
  std::vector<ProgressUpdate<Submission>> submissions;
  record(downloads);
  record(submissions);
  // A stage started under a type nobody listens to still counts for all types. The first Download
  // step sees 0.25 of four steps and the Submission step sees 0.5.
  start_stage<NobodyListens>(4, "Downloading 2 exercises", std::nullopt);
  progress_stage<Download>("Downloading exercise 1", Download{1});
  progress_stage<Submission>("Posting", Submission{"https://x/s/1"});
  // Counted as the third step though unheard; the Download finish then reports 1.
  progress_stage<NobodyListens>("unheard", std::nullopt);
  finish_stage<Download>("Downloaded", std::nullopt);

  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(downloads[0].message, "Downloading exercise 1");
  EXPECT_EQ(downloads[0].data, Download{1});
  EXPECT_DOUBLE_EQ(downloads[0].progress, 0.25);
  EXPECT_FALSE(downloads[0].finished);
  EXPECT_EQ(downloads[1].data, std::nullopt);
  EXPECT_DOUBLE_EQ(downloads[1].progress, 1);
  EXPECT_TRUE(downloads[1].finished);

  ASSERT_EQ(submissions.size(), 1u);
  EXPECT_EQ(submissions[0].message, "Posting");
  ASSERT_TRUE(submissions[0].data.has_value());
  EXPECT_EQ(submissions[0].data->url, "https://x/s/1");
  EXPECT_DOUBLE_EQ(submissions[0].progress, 0.5);
}

// The replaced callback's captures are destroyed when the second subscription is made, and only
// the second callback runs.
TEST_F(ProgressTrackerTest, SecondSubscriptionReplacesAndReleasesTheFirst) {
  auto first_state = std::make_shared<int>(0);
  std::weak_ptr<int> first_alive = first_state;
  subscribe_progress<Download>(
      [state = std::move(first_state)](ProgressUpdate<Download>) { ++*state; });
  int second_calls = 0;
  subscribe_progress<Download>([&](ProgressUpdate<Download>) { ++second_calls; });
  EXPECT_TRUE(first_alive.expired());
  start_stage<Download>(1, "start", std::nullopt);
  EXPECT_EQ(second_calls, 1);
}

// `time` counts from the first subscription: whole seconds times 1000 plus
// the milliseconds of the rest, wrapping at 2^32.
TEST_F(ProgressTrackerTest, TimeCountsFromTheFirstSubscription) {
  // The first subscription at 5 s sets the origin, so a report 1234.999 ms later has time 1234,
  // with the fraction of a millisecond dropped.
  now += 5s;
  std::vector<ProgressUpdate<Download>> seen;
  record(seen);
  now += 1234ms + 999us;
  start_stage<Download>(1, "a", std::nullopt);
  record(seen);  // a later subscription does not restart the clock
  // 4294968 s after the origin is 4294968000 ms, which wraps at 2^32 (4294967296) to 704.
  now = MonotonicInstant{} + 5s + std::chrono::seconds(4'294'968);
  finish_stage<Download>("b", std::nullopt);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].time, 1234u);
  EXPECT_EQ(seen[1].time, 704u);
}

// Reports from many threads are ordered by the tracker's lock, and each
// callback runs on the reporting thread before the report returns.
TEST_F(ProgressTrackerTest, ConcurrentStepsAreSerialised) {
  constexpr int kThreads = 4;
  constexpr int kSteps = 50;
  std::vector<double> fractions;
  std::vector<std::thread::id> callers;
  subscribe_progress<Download>([&](ProgressUpdate<Download> update) {
    fractions.push_back(update.progress);
    callers.push_back(std::this_thread::get_id());
  });
  // The stage has 200 steps, so update i must be i/200 whichever thread made it. The vectors are
  // appended without a lock of their own, relying on the tracker's.
  start_stage<Download>(kThreads * kSteps, "start", std::nullopt);
  std::vector<std::thread> workers;
  std::vector<std::thread::id> worker_ids;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([] {
      for (int i = 0; i < kSteps; ++i) progress_stage<Download>("step", std::nullopt);
    });
    worker_ids.push_back(workers.back().get_id());
  }
  for (auto& w : workers) w.join();
  // One update for the start plus one per step.
  ASSERT_EQ(fractions.size(), size_t{kThreads * kSteps + 1});
  for (size_t i = 1; i < fractions.size(); ++i) {
    EXPECT_NEAR(fractions[i], static_cast<double>(i) / (kThreads * kSteps), 1e-9);
    // Each step's callback ran on one of the workers, not on a separate notifying thread.
    EXPECT_NE(std::find(worker_ids.begin(), worker_ids.end(), callers[i]), worker_ids.end());
  }
}

using ProgressTrackerDeathTest = ProgressTrackerTest;

TEST_F(ProgressTrackerDeathTest, CallbackThatThrowsBreaksTheTracker) {
  subscribe_progress<Download>(
      [](ProgressUpdate<Download>) { throw std::runtime_error("callback failed"); });
  // The exception passes out of start_stage to the caller.
  EXPECT_THROW(start_stage<Download>(1, "start", std::nullopt), std::runtime_error);
  // After that, any report, even for a type with no subscriber, ends the process with this
  // message.
  EXPECT_DEATH(progress_stage<NobodyListens>("step", std::nullopt),
               "only fails if the lock is poisoned; we should never panic while holding the lock");
}

}  // namespace
}  // namespace velk
