/*
 * Tests ProgressBar against a RecordingOutput, which keeps each write as its own string, and a
 * ManualClock, whose time the test moves by hand, so elapsed time and the redraw limit come out
 * the same on every run. make_bar builds a bar of length 100 with a two-line style, so each redraw
 * on a terminal the tests expect begins by moving up one row and clearing below. The steady-tick
 * tests run a real background ticker and check the recorded writes with short sleeps, for at most
 * 500 rounds.
 */
#include "app/progress_bar.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/progress_reporting.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

// Each write is kept separately so a test can check the exact escape sequence of one redraw; the
// mutex is there because the steady ticker writes from its own thread while the test reads.
class RecordingOutput final : public ProgressOutput {
 public:
  RecordingOutput(bool terminal, std::optional<std::size_t> width)
      : terminal_(terminal), width_(width) {}
  [[nodiscard]] bool is_terminal() const override { return terminal_; }
  [[nodiscard]] std::optional<std::size_t> width() const override { return width_; }
  void write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(bytes);
  }
  // Returns a copy taken under the lock, so callers can walk it while the ticker keeps writing.
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::string all() const {
    std::string out;
    for (const auto& w : writes()) out += w;
    return out;
  }

 private:
  bool terminal_;
  std::optional<std::size_t> width_;
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

// A clock the test moves by hand.
struct ManualClock {
  std::chrono::steady_clock::time_point now{};
  // The lambda captures this, so the clock must outlive the bar; as a fixture member it does in
  // every test here.
  ProgressBar::Clock fn() {
    return [this] { return now; };
  }
};

ProgressStyle simple_style() {
  auto style = ProgressStyle::create("{msg}\n{pos}/{len} [{elapsed_precise}]", "#-");
  if (!style) ADD_FAILURE() << style.error().message();
  return *style;
}

class ProgressBarTest : public ::testing::Test {
 protected:
  // Each call replaces output_, and a zero interval means no change is held back, so every change
  // in these tests draws at once.
  std::unique_ptr<ProgressBar> make_bar(bool terminal, std::optional<std::size_t> width = 80,
                                        std::chrono::milliseconds interval = 0ms) {
    output_ = std::make_shared<RecordingOutput>(terminal, width);
    return std::make_unique<ProgressBar>(
        100, simple_style(),
        ProgressBar::Options{
            .output = output_, .clock = clock_.fn(), .min_redraw_interval = interval});
  }
  ManualClock clock_;
  std::shared_ptr<RecordingOutput> output_;
};

TEST_F(ProgressBarTest, RedrawsInPlaceOnATerminal) {
  auto bar = make_bar(true);
  bar->set_message("hello");
  clock_.now += 2s;
  bar->set_position(40);
  EXPECT_EQ(output_->writes(), (std::vector<std::string>{
                                   "hello\n0/100 [00:00:00]",
                                   // back to the start of the two rows, clear them, draw again
                                   "\r\x1b[1A\x1b[Jhello\n40/100 [00:00:02]",
                               }));
}

// The 5 rows in all leave the cursor on the last one, so the erase moves up 4.
TEST_F(ProgressBarTest, ErasesTheRowsAWrappedLineTook) {
  // The 16 columns of "0/100 [00:00:00]" and a message of 25 wrap on 10 columns.
  auto bar = make_bar(true, 10);
  bar->set_message(std::string(25, 'm'));
  bar->set_position(1);
  ASSERT_EQ(output_->writes().size(), 2u);
  // 3 rows for the message, 2 for the second line.
  EXPECT_TRUE(output_->writes()[1].starts_with("\r\x1b[4A\x1b[J")) << output_->writes()[1];
}

TEST_F(ProgressBarTest, PrintsLinesAboveTheBar) {
  auto bar = make_bar(true);
  bar->set_message("working");
  // The escape byte is replaced by U+FFFD (bytes EF BF BD), so the printed line cannot move the
  // cursor; the bar is erased first and redrawn after the line.
  bar->println("You can view it at: x\x1b]");
  EXPECT_EQ(output_->writes().back(), "working\n0/100 [00:00:00]");
  EXPECT_EQ(output_->writes()[1], "\r\x1b[1A\x1b[JYou can view it at: x\xEF\xBF\xBD]\n");
}

TEST_F(ProgressBarTest, FinishLeavesTheFullBarAndMovesBelowIt) {
  auto bar = make_bar(true);
  bar->set_position(10);
  bar->finish_with_message("all done");
  EXPECT_TRUE(bar->is_finished());
  EXPECT_EQ(bar->position(), 100u);
  auto writes = output_->writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1], "\r\x1b[1A\x1b[Jall done\n100/100 [00:00:00]");
  EXPECT_EQ(writes[2], "\n");
  // Nothing moves a finished bar; a line printed now simply follows it.
  bar->set_position(3);
  bar->set_message("late");
  bar->finish_with_message("again");
  bar->println("after");
  writes = output_->writes();
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[3], "after\n");
}

TEST_F(ProgressBarTest, DrawsNothingButLinesAndTheFinalMessageOffATerminal) {
  auto bar = make_bar(false);
  bar->set_message("hidden");
  bar->set_position(50);
  // Off a terminal the ticker adds nothing to the output either.
  bar->enable_steady_tick(1ms);
  bar->println("printed above");
  bar->finish_with_message("final");
  EXPECT_EQ(output_->all(), "printed above\nfinal\n");
}

// At t=0 position 1 is drawn; position 2 and the message wait, and at 60 ms, past the 50 ms limit,
// position 3 is drawn together with "m".
TEST_F(ProgressBarTest, RateLimitHoldsBackChangesUntilTheNextDraw) {
  auto bar = make_bar(true, 80, 50ms);
  bar->set_position(1);
  bar->set_position(2);  // same instant: held back
  bar->set_message("m");
  ASSERT_EQ(output_->writes().size(), 1u);
  clock_.now += 60ms;
  bar->set_position(3);
  ASSERT_EQ(output_->writes().size(), 2u);
  EXPECT_EQ(output_->writes()[1], "\r\x1b[1A\x1b[Jm\n3/100 [00:00:00]");
  // A forced draw ignores the limit.
  bar->println("x");
  EXPECT_EQ(output_->writes().size(), 4u);
}

TEST_F(ProgressBarTest, HeldBackChangeShowsThroughTheTicker) {
  auto bar = make_bar(true, 80, 20ms);
  // A one-hour period keeps the ticker from drawing on its own schedule, so only the 20 ms limit
  // running out can bring "second" to the screen.
  bar->enable_steady_tick(1h);
  bar->set_message("first");
  bar->set_message("second");  // held back; the ticker draws it once the limit passes
  for (int i = 0; i < 500 && output_->writes().back().find("second") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(output_->writes().back().find("second"), std::string::npos);
}

TEST_F(ProgressBarTest, SteadyTickRedrawsUntilSwitchedOff) {
  auto bar = make_bar(true);
  // A 5 ms period should give 4 writes well within 500 rounds; after it is switched off, 30 ms,
  // six periods, must add none.
  bar->enable_steady_tick(5ms);
  for (int i = 0; i < 500 && output_->writes().size() < 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(output_->writes().size(), 4u);
  bar->disable_steady_tick();
  auto count = output_->writes().size();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(output_->writes().size(), count);
}

}  // namespace
}  // namespace velk
