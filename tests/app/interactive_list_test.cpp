/*
 * Drives run_interactive_list, the full-screen menu, against a FakeTerminal that replays scripted
 * keys and records what the menu does to the terminal. The menu enters raw mode and the alternate
 * screen and hides the cursor. It redraws through frame diffs after each key or poll time-out. The
 * tests expect those steps undone on every way out: a choice, Esc, Control+C, or an error from a
 * terminal operation. They check the outcome kind and choice, the order of the recorded mode
 * events and the screen the diffs build up.
 */
#include "app/interactive/interactive_list.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/interactive/filtered_list.h"

namespace velk {
namespace {

// A terminal that plays back scripted keys, keeps a screen of what was
// drawn (it understands exactly the sequences a view sends) and records the
// mode switches in order.
class FakeTerminal final : public TerminalBackend {
 public:
  // The size is applied at once, so the screen grids exist before the first write.
  explicit FakeTerminal(ScreenSize size) : size_(size) { resize(size); }

  // A key, or none for a poll that times out.
  std::deque<std::optional<KeyEvent>> keys;
  // Names an operation that fails ("size", "raw on", "raw off", "write", "poll").
  std::string fail;
  // Fails writes whose bytes contain this text.
  std::string fail_write_of;
  // The terminal takes this size while the first poll waits.
  std::optional<ScreenSize> resize_at_first_poll;

  std::vector<std::string> events;  // "raw on", "raw off", "alt on", "alt off", "cursor on", ...
  std::string output;
  bool raw = false;
  bool alternate = false;
  bool cursor_visible = true;

  // Blanks both grids at the new size, as a clear or a change of screen does.
  void resize(ScreenSize size) {
    size_ = size;
    grid_.assign(size.height, std::string(size.width, ' '));
    utf8_grid_.assign(size.height, std::vector<std::string>(size.width, " "));
  }

  // The screen as drawn: one text per row.
  std::vector<std::string> screen() const {
    std::vector<std::string> rows;
    for (const auto& row : utf8_grid_) {
      std::string line;
      for (const auto& c : row) line += c;
      // Trailing blanks are trimmed, so expected rows can leave them out.
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(line);
    }
    return rows;
  }

  std::expected<ScreenSize, IoError> size() override {
    if (fail == "size") return std::unexpected(error());
    return size_;
  }
  std::expected<void, IoError> enable_raw_mode() override {
    if (fail == "raw on") return std::unexpected(error());
    raw = true;
    events.push_back("raw on");
    return {};
  }
  std::expected<void, IoError> disable_raw_mode() override {
    raw = false;
    events.push_back("raw off");
    // The mode is recorded as off before the failure is returned, so a failing disable still
    // leaves raw false.
    if (fail == "raw off") return std::unexpected(error());
    return {};
  }
  std::expected<void, IoError> write(std::string_view bytes) override {
    if (fail == "write" ||
        (!fail_write_of.empty() && bytes.find(fail_write_of) != std::string_view::npos)) {
      return std::unexpected(error());
    }
    output += bytes;
    interpret(bytes);
    return {};
  }
  std::expected<void, IoError> flush() override { return {}; }
  std::expected<std::optional<KeyEvent>, IoError> poll_key(std::chrono::milliseconds) override {
    // Simulates a resize while the first poll waits.
    if (resize_at_first_poll) {
      resize(*resize_at_first_poll);
      resize_at_first_poll.reset();
    }
    // An empty key queue fails like a broken terminal; this ends runs whose keys never finish the
    // menu, so a test can then inspect the screen.
    if (fail == "poll" || keys.empty()) return std::unexpected(error());
    auto key = keys.front();
    keys.pop_front();
    return key;
  }

 private:
  static IoError error() { return IoError::custom(IoErrorKind::Other, "fake terminal failure"); }

  void interpret(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        // A sequence ends at the first of these final letters after the escape and bracket; style
        // sequences end in m and are otherwise ignored.
        auto end = bytes.find_first_of("HJmhl", i + 2);
        std::string_view seq = bytes.substr(i, end - i + 1);
        apply_sequence(seq);
        i = end + 1;
        continue;
      }
      if (bytes[i] == '\n') {
        events.push_back("newline");
        ++i;
        continue;
      }
      std::size_t len = 1;
      auto b = static_cast<unsigned char>(bytes[i]);
      // The lead byte gives the length of a UTF-8 character, so each character is stored whole in
      // one cell.
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      if (y_ < size_.height && x_ < size_.width)
        utf8_grid_[y_][x_] = std::string(bytes.substr(i, len));
      ++x_;
      i += len;
    }
  }

  void apply_sequence(std::string_view seq) {
    if (seq == "\x1b[?1049h") {
      alternate = true;
      events.push_back("alt on");
      // Entering the alternate screen starts from a blank screen.
      resize(size_);
      return;
    }
    if (seq == "\x1b[?1049l") {
      alternate = false;
      events.push_back("alt off");
      return;
    }
    if (seq == "\x1b[?25l") {
      cursor_visible = false;
      events.push_back("cursor off");
      return;
    }
    if (seq == "\x1b[?25h") {
      cursor_visible = true;
      events.push_back("cursor on");
      return;
    }
    if (seq == "\x1b[2J") {
      events.push_back("clear");
      resize(size_);
      return;
    }
    // Cursor moves are 1-based row;column and are stored 0-based.
    if (seq.back() == 'H') {
      auto semi = seq.find(';');
      y_ = static_cast<uint16_t>(std::stoi(std::string(seq.substr(2, semi - 2))) - 1);
      x_ = static_cast<uint16_t>(std::stoi(std::string(seq.substr(semi + 1))) - 1);
    }
  }

  ScreenSize size_;
  std::vector<std::string> grid_;
  std::vector<std::vector<std::string>> utf8_grid_;
  uint16_t x_ = 0, y_ = 0;
};

KeyEvent ch(char32_t c, uint8_t mods = 0) { return KeyEvent::character(c, mods); }
KeyEvent key(Key k) { return KeyEvent::plain(k); }

class InteractiveListTest : public ::testing::Test {
 protected:
  std::vector<std::string> items_{"Alpha", "beta", "Gamma", "delta", "View all organizations"};
  FakeTerminal terminal_{ScreenSize{40, 10}};

  // Each call replaces the key queue, so one test can run the menu twice on the same fixture.
  std::expected<ListOutcome, IoError> run(std::vector<std::optional<KeyEvent>> keys) {
    terminal_.keys.assign(keys.begin(), keys.end());
    return run_interactive_list(terminal_, "Select your organization: ", items_);
  }

  void expect_restored() {
    EXPECT_FALSE(terminal_.raw);
    EXPECT_FALSE(terminal_.alternate);
    EXPECT_TRUE(terminal_.cursor_visible);
  }
};

TEST_F(InteractiveListTest, FilterMoveAndChoose) {
  auto outcome = run({ch(U'A'), ch(U'l'), key(Key::Down), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->kind, ListOutcome::Kind::Chosen);
  EXPECT_EQ(outcome->choice, "View all organizations");
  // Set-up is raw mode, the alternate screen, the start's clear, the first draw's clear, then
  // hiding the cursor; the choice is followed by a newline, then the alternate screen and raw mode
  // are left before the final clear and showing the cursor.
  EXPECT_EQ(terminal_.events,
            (std::vector<std::string>{"raw on", "alt on", "clear", "clear", "cursor off", "newline",
                                      "alt off", "raw off", "clear", "cursor on"}));
  expect_restored();
}

TEST_F(InteractiveListTest, ScreenFollowsTheKeys) {
  // Poll time-outs redraw; the last one leaves the screen for the test.
  terminal_.keys = {ch(U'e'), std::nullopt, key(Key::Up), std::nullopt};
  // Typing e leaves beta, delta and View all; Up from the first row wraps to the last, and the
  // emptied key queue then ends the run with an error.
  auto outcome = run_interactive_list(terminal_, "Select your course:", items_);
  ASSERT_FALSE(outcome.has_value());
  // What the diffs built up equals a frame drawn from scratch.
  EXPECT_EQ(terminal_.screen(), (std::vector<std::string>{
                                    "Select your course:",
                                    "   beta",
                                    "   delta",
                                    ">> View all organizations",
                                    "",
                                    "",
                                    "",
                                    "",
                                    "e",
                                    "",
                                }));
}

TEST_F(InteractiveListTest, EscGivesNoChoice) {
  auto outcome = run({key(Key::Down), key(Key::Esc)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, ListOutcome::Kind::NoChoice);
  // Esc ends without a choice, and no newline is written for it.
  EXPECT_EQ(std::count(terminal_.events.begin(), terminal_.events.end(), "newline"), 0);
  expect_restored();
}

TEST_F(InteractiveListTest, EnterOnAnEmptyListDoesNothing) {
  items_.clear();
  // Enter and Down with no items are ignored and the loop keeps reading, so only Esc ends it.
  auto outcome = run({key(Key::Enter), key(Key::Down), key(Key::Esc)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, ListOutcome::Kind::NoChoice);
}

TEST_F(InteractiveListTest, EnterWithNothingMatchingDoesNothing) {
  items_ = {"Alpha", "beta"};
  // With only Alpha and beta, qq matches nothing, so the first Enter is ignored.
  auto outcome = run({ch(U'q'), ch(U'q'), key(Key::Enter), key(Key::Backspace), key(Key::Backspace),
                      key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  // Backspace brought the items back with the first row selected.
  EXPECT_EQ(outcome->choice, "Alpha");
}

TEST_F(InteractiveListTest, ViewAllSurvivesAnyFilter) {
  auto outcome = run({ch(U'q'), ch(U'q'), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "View all organizations");
}

TEST_F(InteractiveListTest, KeysThatDoNothing) {
  // None of these keys move, filter or end the menu, so Enter takes row 0.
  auto outcome = run({key(Key::Home), key(Key::End), key(Key::PageUp), key(Key::PageDown),
                      key(Key::Tab), key(Key::BackTab), key(Key::Delete), key(Key::Insert),
                      KeyEvent{Key::Function, 0, 0, 5}, key(Key::Unknown), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "Alpha");
}

TEST_F(InteractiveListTest, LeftAndRightMoveLikeUpAndDown) {
  // Left twice from Alpha wraps to View all and then moves to delta; Right goes back to View all.
  auto outcome = run({key(Key::Left), key(Key::Left), key(Key::Right), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "View all organizations");
}

TEST_F(InteractiveListTest, ControlCInterruptsAndRestores) {
  // Control with c alone interrupts; the a typed before it is dropped.
  auto outcome = run({ch(U'a'), ch(U'c', kControl)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, ListOutcome::Kind::Interrupted);
  expect_restored();
}

TEST_F(InteractiveListTest, ControlWithOtherModifiersTypes) {
  // Control+Shift+c, Alt+x and Control+a are characters for the filter.
  auto outcome = run({ch(U'c', kControl | kShift), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "View all organizations");  // nothing else has a c
  // Alt+D and Control+e type de, which among these items only delta contains.
  outcome = run({ch(U'D', kAlt), ch(U'e', kControl), key(Key::Enter)});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "delta");
}

TEST_F(InteractiveListTest, ResizeRedrawsEverything) {
  terminal_.keys = {std::nullopt, std::nullopt};
  terminal_.resize_at_first_poll = ScreenSize{50, 12};
  auto outcome = run_interactive_list(terminal_, "T", items_);
  ASSERT_FALSE(outcome.has_value());
  // The clear of the start, that of the first draw, and that of the draw at the new size.
  EXPECT_EQ(std::count(terminal_.events.begin(), terminal_.events.end(), "clear"), 3);
  // The resize reset the fake screen to 50 by 12, so row 10 holds text only because the menu drew
  // again at the new size.
  EXPECT_EQ(terminal_.screen()[10], "Press keys to filter");  // under 80 % of 12 rows
}

// One terminal failure: the operation that fails or a text whose write fails, and the events
// expected by the end of the run.
struct FailureCase {
  const char* fail;
  const char* fail_write_of;
  std::vector<std::string> events;
  bool alternate_after = false;  // a screen that cannot be left stays
};

// Lets gtest name each parameter by its failure settings instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << "fail: " << ::testing::PrintToString(c.fail)
      << ", fail_write_of: " << ::testing::PrintToString(c.fail_write_of);
}

class InteractiveListFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(InteractiveListFailure, ReturnsTheErrorAndRestoresTheTerminal) {
  const auto& c = GetParam();
  FakeTerminal terminal{ScreenSize{40, 10}};
  terminal.fail = c.fail;
  terminal.fail_write_of = c.fail_write_of;
  // A single Enter would choose 'a', so every case ends through its failure, at set-up, while
  // running or at tear-down.
  terminal.keys = {key(Key::Enter)};
  std::vector<std::string> items{"a"};
  auto outcome = run_interactive_list(terminal, "T", items);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message(), "fake terminal failure");
  EXPECT_EQ(terminal.events, c.events);
  EXPECT_FALSE(terminal.raw);
  EXPECT_EQ(terminal.alternate, c.alternate_after);
}

// Failing size or raw mode leaves nothing to undo; failing to enter the alternate screen only
// undoes raw mode; a failed poll or first draw still shows the cursor and leaves both modes; a
// failing raw-off still shows the cursor afterwards.
INSTANTIATE_TEST_SUITE_P(
    Steps, InteractiveListFailure,
    ::testing::Values(
        FailureCase{"size", "", {}}, FailureCase{"raw on", "", {}},
        FailureCase{"", "\x1b[?1049h", {"raw on", "raw off"}},
        FailureCase{"poll",
                    "",
                    {"raw on", "alt on", "clear", "clear", "cursor off", "cursor on", "alt off",
                     "raw off"}},
        FailureCase{
            "",
            "\x1b[0;1m",
            {"raw on", "alt on", "clear", "cursor on", "alt off", "raw off"}},  // the first draw
        // The normal end: leaving the alternate screen fails, the rest is still undone.
        FailureCase{
            "",
            "\x1b[?1049l",
            {"raw on", "alt on", "clear", "clear", "cursor off", "newline", "cursor on", "raw off"},
            true},
        FailureCase{"raw off",
                    "",
                    {"raw on", "alt on", "clear", "clear", "cursor off", "newline", "alt off",
                     "raw off", "cursor on"}}));

TEST(InteractiveListCursor, FailureToShowTheCursorIsOnlyReported) {
  FakeTerminal terminal{ScreenSize{40, 10}};
  terminal.fail_write_of = "\x1b[?25h";
  terminal.keys = {key(Key::Enter)};
  std::vector<std::string> items{"only"};
  testing::internal::CaptureStderr();
  auto outcome = run_interactive_list(terminal, "T", items);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->choice, "only");
  // A cursor that cannot be shown again is reported on standard error, but the choice is still
  // returned as a value.
  EXPECT_EQ(err, "Failed to show the cursor: fake terminal failure\n");
}

}  // namespace
}  // namespace velk
