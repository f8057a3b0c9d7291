#include "app/progress_reporting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "client/new_submission.h"
#include "support/wait_until.h"
#include "util/progress_tracker.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// What the bar thread did to its bar, one entry per call.
class DisplayLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The entries added since the last call.
  std::vector<std::string> take_new() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out(entries_.begin() + static_cast<std::ptrdiff_t>(seen_),
                                 entries_.end());
    seen_ = entries_.size();
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::size_t seen_ = 0;
};

class RecordingDisplay final : public ProgressDisplay {
 public:
  RecordingDisplay(std::shared_ptr<DisplayLog> log, uint64_t length) : log_(std::move(log)) {
    log_->add("create " + std::to_string(length));
  }
  void set_position(uint64_t p) override { log_->add("position " + std::to_string(p)); }
  void set_message(std::string m) override { log_->add("message " + m); }
  void println(std::string_view line) override { log_->add("println " + std::string(line)); }
  void enable_steady_tick(std::chrono::milliseconds i) override {
    log_->add("tick on " + std::to_string(i.count()));
  }
  void disable_steady_tick() override { log_->add("tick off"); }
  void finish_with_message(std::string m) override { log_->add("finish " + m); }

 private:
  std::shared_ptr<DisplayLog> log_;
};

// Stands in for the bar thread's sleep: each poll waits here until the
// test lets it go, so that a test steps through the polls one by one.
class PollGate {
 public:
  void pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    durations_.push_back(duration);
    ++paused_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= paused_; });
  }
  // Waits until the bar thread has made `n` polls in all and sits in the last.
  void wait_for_poll(int n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return paused_ >= n; })) << "no poll " << n;
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  int polls() {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  std::vector<std::chrono::milliseconds> durations() {
    std::lock_guard lock(mutex_);
    return durations_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int paused_ = 0;
  int released_ = 0;
  std::vector<std::chrono::milliseconds> durations_;
};

class ProgressReportingTest : public ::testing::Test {
 protected:
  ProgressEnvironment environment(std::optional<std::size_t> console_width = std::nullopt) {
    ProgressEnvironment env;
    env.subscribe = [this](ProgressFeed feed) {
      ++subscriptions_;
      feed_ = std::move(feed);
    };
    env.create_display = [log = log_](uint64_t length, const ProgressStyle&) {
      return std::make_unique<RecordingDisplay>(log, length);
    };
    env.console_width = [console_width] { return console_width; };
    env.poll_pause = [gate = gate_](std::chrono::milliseconds d) { gate->pause(d); };
    env.mock_pause = [this](std::chrono::milliseconds d) { mock_pauses_.push_back(d); };
    return env;
  }

  // Lets the sleeping bar thread run one more poll and waits until it sleeps again.
  void next_poll() {
    int n = gate_->polls();
    gate_->release();
    gate_->wait_for_poll(n + 1);
  }

  // Lets the bar thread run its last poll and waits for it to end.
  void last_poll(ProgressBarState& state) {
    gate_->release();
    join_progress_bar(state);
  }

  // finish_progress_bar while the bar thread sleeps in a poll.
  void end_bar(ProgressBarState& state) {
    std::thread finisher([&] { finish_progress_bar(state); });
    while (state.cells()->finished_count.load() != state.expected_finishes())
      std::this_thread::yield();
    gate_->release();
    finisher.join();
  }

  void report(std::string message, double progress, bool finished = false) {
    ASSERT_TRUE(feed_);
    feed_(ProgressReport{std::move(message), progress, 0, finished});
  }

  std::shared_ptr<DisplayLog> log_ = std::make_shared<DisplayLog>();
  std::shared_ptr<PollGate> gate_ = std::make_shared<PollGate>();
  ProgressFeed feed_;
  int subscriptions_ = 0;
  std::vector<std::chrono::milliseconds> mock_pauses_;
};

using Entries = std::vector<std::string>;

TEST_F(ProgressReportingTest, QuarterThenFinishedStaysOnScreen) {
  ProgressBarState state(default_progress_style(), 1, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  // The first poll moves the bar to 0 (the last value starts at 1 %); the
  // empty message is already shown.
  EXPECT_EQ(log_->take_new(), (Entries{"create 100", "tick on 1000", "position 0"}));
  EXPECT_EQ(subscriptions_, 1);

  report("Downloading exercise 1", 0.25);
  next_poll();
  EXPECT_EQ(log_->take_new(), (Entries{"position 25", "message Downloading exercise 1"}));

  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{}) << "nothing changed, nothing is redrawn";

  report("Downloaded all", 1.0, true);
  last_poll(state);
  EXPECT_EQ(log_->take_new(), (Entries{"position 100", "message Downloaded all", "tick off",
                                       "finish Downloaded all"}));
  EXPECT_EQ(gate_->durations(), (std::vector<std::chrono::milliseconds>(3, 66ms)));

  // A finished report after the end changes nothing that anybody shows.
  report("late", 0.5, true);
  EXPECT_EQ(log_->take_new(), Entries{});
}

TEST_F(ProgressReportingTest, EndsOnlyAfterTheExpectedFinishedReports) {
  ProgressBarState state(default_progress_style(), 2, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  report("Submission sent", 0.5, true);
  next_poll();
  EXPECT_EQ(log_->take_new(), (Entries{"create 100", "tick on 1000", "position 0", "position 50",
                                       "message Submission sent"}));
  report("Assessed", 1.0, true);
  last_poll(state);
  EXPECT_EQ(log_->take_new(),
            (Entries{"position 100", "message Assessed", "tick off", "finish Assessed"}));
}

TEST_F(ProgressReportingTest, MoreFinishedReportsThanExpectedStillEndTheBar) {
  ProgressBarState state(default_progress_style(), 1, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  report("inner stage done", 0.5, true);
  report("all done", 1.0, true);
  last_poll(state);
  EXPECT_EQ(log_->entries().back(), "finish all done");
}

TEST_F(ProgressReportingTest, SmallMovesAreNotDrawn) {
  ProgressBarState state(default_progress_style(), 1, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  log_->take_new();
  report("", 0.00005);  // 0.005 points from the last value 0: too small
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{});
  report("", 0.257);  // drawn truncated
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{"position 25"});
  report("", -3.0);  // below zero counts as zero
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{"position 0"});
  report("", 7.0);  // beyond the end counts as the end
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{"position 100"});
  end_bar(state);
}

TEST_F(ProgressReportingTest, FinishAfterAFailureEndsWithinOnePollWithTheLastMessage) {
  ProgressBarState state(default_progress_style(), 2, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  report("Uploading", 0.4);
  next_poll();
  log_->take_new();

  end_bar(state);
  EXPECT_EQ(log_->take_new(), (Entries{"tick off", "finish Uploading"}));
  EXPECT_EQ(gate_->polls(), 2) << "the bar ended on the poll right after the finish";
}

TEST_F(ProgressReportingTest, LongMessagesAreCutToTheConsoleWhileRunning) {
  ProgressBarState state(default_progress_style(), 1, false, environment(40));
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  log_->take_new();
  std::string long_message = "Downloading exercise 12 to '/home/user/courses/c/ex'";
  report(long_message, 0.5);
  next_poll();
  EXPECT_EQ(log_->take_new(), (Entries{"position 50", "message " + long_message.substr(0, 40)}));

  // A two-byte character across the 40th byte is left out whole.
  std::string accented = std::string(39, 'a') + "ä and more";
  report(accented, 0.5);
  next_poll();
  EXPECT_EQ(log_->take_new(), (Entries{"message " + std::string(39, 'a')}));

  report(long_message, 1.0, true);
  last_poll(state);
  EXPECT_EQ(log_->take_new(), (Entries{"position 100", "message " + long_message.substr(0, 40),
                                       "tick off", "finish " + long_message}));
}

TEST_F(ProgressReportingTest, WithoutAConsoleMessagesAreNeverCut) {
  ProgressBarState state(default_progress_style(), 1, false, environment(std::nullopt));
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  log_->take_new();
  std::string long_message(300, 'x');
  report(long_message, 0.0);
  next_poll();
  EXPECT_EQ(log_->take_new(), (Entries{"message " + long_message}));
  end_bar(state);
}

TEST_F(ProgressReportingTest, QueuedLinesArePrintedOnePerPoll) {
  ProgressBarState state(default_progress_style(), 1, false, environment());
  start_progress_bar(state);
  gate_->wait_for_poll(1);
  log_->take_new();
  print_above_progress_bar(state, "first");
  print_above_progress_bar(state, "second");
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{"println first"});
  next_poll();
  EXPECT_EQ(log_->take_new(), Entries{"println second"});

  // On the poll that ends the bar one more line gets out; the rest never does.
  print_above_progress_bar(state, "third");
  print_above_progress_bar(state, "fourth");
  report("done", 1.0, true);
  last_poll(state);
  EXPECT_EQ(log_->take_new(),
            (Entries{"position 100", "message done", "println third", "tick off", "finish done"}));
  print_above_progress_bar(state, "after the end");
  EXPECT_EQ(log_->take_new(), Entries{});
}

TEST_F(ProgressReportingTest, TestModeSimulatesTheFinishedReports) {
  ProgressBarState state(default_progress_style(), 2, true, environment());
  start_progress_bar(state);
  // start returned after the simulation: two reports, 50 ms apart.
  EXPECT_EQ(mock_pauses_, (std::vector<std::chrono::milliseconds>{50ms, 50ms}));
  EXPECT_EQ(subscriptions_, 0);
  EXPECT_EQ(state.cells()->finished_count.load(), 2u);
  // The thread may have seen the count before its first sleep, or sleep once.
  last_poll(state);
  EXPECT_EQ(log_->entries().back(), "finish mock finish");
}

TEST_F(ProgressReportingTest, JoinWithoutAThreadReturnsAtOnce) {
  ProgressBarState state(default_progress_style(), 1, false, environment());
  join_progress_bar(state);
  finish_progress_bar(state);
  EXPECT_EQ(log_->entries(), Entries{});
}

TEST_F(ProgressReportingTest, DroppingTheStateLeavesTheThreadToEndOnItsOwn) {
  {
    ProgressBarState state(default_progress_style(), 1, false, environment());
    start_progress_bar(state);
    gate_->wait_for_poll(1);
  }
  // The feed still holds the cells; a finished report ends the detached thread.
  report("finished later", 1.0, true);
  gate_->release();
  EXPECT_TRUE(
      testing::wait_until([&] { return log_->entries().back() == "finish finished later"; }));
  EXPECT_EQ(log_->entries().back(), "finish finished later");
}

// The real pause with a period no test outlives: the bar must be woken by
// the end of the work, not by its period running out.
class WakingBarTest : public ProgressReportingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WakingBarTest, TheEndOfTheWorkWakesThePausedBar) {
  const bool by_finish_call = GetParam();
  ProgressEnvironment env = environment();
  env.poll_pause = nullptr;
  env.poll_interval = std::chrono::hours(1);
  // Shared with the joiner, which outlives a failed test.
  auto state = std::make_shared<ProgressBarState>(default_progress_style(), 1, false, env);
  start_progress_bar(*state);
  // The first poll draws the start position; the thread then pauses.
  while (log_->entries().size() < 3) std::this_thread::sleep_for(1ms);

  auto joined = std::make_shared<std::promise<void>>();
  std::future<void> done = joined->get_future();
  if (by_finish_call) {
    std::thread([state, joined] {
      finish_progress_bar(*state);
      joined->set_value();
    }).detach();
  } else {
    report("Downloaded all", 1.0, true);
    std::thread([state, joined] {
      join_progress_bar(*state);
      joined->set_value();
    }).detach();
  }
  ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the bar slept through the end";
  EXPECT_EQ(log_->entries().back(), by_finish_call ? "finish " : "finish Downloaded all");
}

INSTANTIATE_TEST_SUITE_P(LastReportOrFinishCall, WakingBarTest, ::testing::Bool());

TEST(ProgressReporting, RecordStatusUpdateStoresTheReport) {
  ProgressCells cells;
  record_status_update(cells, ProgressReport{"one", 0.5, 10, false});
  EXPECT_EQ(cells.progress, 0.5);
  EXPECT_EQ(cells.message, "one");
  EXPECT_EQ(cells.finished_count.load(), 0u);
  record_status_update(cells, ProgressReport{"two", 1.0, 20, true});
  EXPECT_EQ(cells.message, "two");
  EXPECT_EQ(cells.finished_count.load(), 1u);
}

// The default registration is the tracker's subscriber for client progress
// data: stage reports reach the last feed, as reports of the bar's shape.
TEST(ProgressReporting, DefaultFeedReachesTheLastSubscriber) {
  const auto start = std::chrono::steady_clock::now();
  auto now = start;
  detail::reset_progress_tracker([&now] { return now; });
  std::vector<ProgressReport> first, second;
  subscribe_client_progress([&](ProgressReport r) { first.push_back(r); });
  subscribe_client_progress([&](ProgressReport r) { second.push_back(r); });

  start_stage<ClientProgressData>(2, "Compressing", std::nullopt);
  now += 250ms;
  progress_stage<ClientProgressData>("Posting", std::nullopt);
  // Updates of another data type go to their own subscriber, not this one.
  progress_stage<int>("not for the bar", 7);
  now += 1s;
  finish_stage<ClientProgressData>(
      "Sent", ClientProgressData{ClientProgressData::SubmissionPosted{{"s", "p", "u"}}});
  subscribe_client_progress(nullptr);
  start_stage<ClientProgressData>(1, "nobody", std::nullopt);
  detail::reset_progress_tracker();

  EXPECT_TRUE(first.empty());
  ASSERT_EQ(second.size(), 3U);
  const ProgressReport expected[] = {
      {"Compressing", 0.0, 0, false},
      {"Posting", 0.5, 250, false},
      {"Sent", 1.0, 1250, true},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(second[i].message, expected[i].message);
    EXPECT_DOUBLE_EQ(second[i].progress, expected[i].progress);
    EXPECT_EQ(second[i].time, expected[i].time);
    EXPECT_EQ(second[i].finished, expected[i].finished);
  }
}

// The real bar behind the thread, off a terminal: the lines above it and the
// final message come out as plain lines.
TEST(ProgressReporting, RealBarOffATerminalPrintsLinesAndTheFinalMessage) {
  class Output final : public ProgressOutput {
   public:
    [[nodiscard]] bool is_terminal() const override { return false; }
    [[nodiscard]] std::optional<std::size_t> width() const override { return std::nullopt; }
    void write(std::string_view bytes) override {
      std::lock_guard lock(mutex);
      text += bytes;
    }
    std::mutex mutex;
    std::string text;
  };
  auto output = std::make_shared<Output>();
  ProgressEnvironment env;
  ProgressFeed feed;
  env.subscribe = [&](ProgressFeed f) { feed = std::move(f); };
  env.create_display = [output](uint64_t length, const ProgressStyle& style) {
    return std::make_unique<ProgressBar>(
        length, style,
        ProgressBar::Options{.output = output, .clock = {}, .min_redraw_interval = 0ms});
  };
  env.console_width = [] { return std::optional<std::size_t>(); };
  ProgressBarState state(default_progress_style(), 1, false, env);
  start_progress_bar(state);
  print_above_progress_bar(state, "You can view your submission at: http://127.0.0.1/s/1");
  while (true) {
    {
      std::lock_guard lock(output->mutex);
      if (!output->text.empty()) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  feed(ProgressReport{"Paste finished, running at http://127.0.0.1/p/1", 1.0, 0, true});
  join_progress_bar(state);
  EXPECT_EQ(output->text,
            "You can view your submission at: http://127.0.0.1/s/1\n"
            "Paste finished, running at http://127.0.0.1/p/1\n");
}

}  // namespace
}  // namespace velk
