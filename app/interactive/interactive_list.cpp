#include "app/interactive/interactive_list.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "app/interactive/filtered_list.h"
#include "app/terminal/frame.h"

namespace velk {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
// A resized terminal is drawn again within this time even without a key.
constexpr auto kPollTimeout = 1s;

// The terminal as a full-screen view uses it. Whatever the view has changed
// is undone when the object goes away, whichever way the view ends; the
// normal end undoes it step by step first, so that its errors are seen.
class Screen {
 public:
  explicit Screen(TerminalBackend& terminal) : terminal_(terminal) {}

  ~Screen() {
    if (alternate_) (void)terminal_.write(kLeaveAlternateScreen);
    if (cursor_hidden_) (void)terminal_.write(kShowCursor);
    (void)terminal_.flush();
    if (raw_) (void)terminal_.disable_raw_mode();
  }

  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  std::expected<void, IoError> enable_raw_mode() {
    if (auto r = terminal_.enable_raw_mode(); !r) return r;
    raw_ = true;
    return {};
  }

  std::expected<void, IoError> disable_raw_mode() {
    raw_ = false;
    return terminal_.disable_raw_mode();
  }

  std::expected<void, IoError> enter_alternate_screen() {
    if (auto r = terminal_.write(kEnterAlternateScreen); !r) return r;
    alternate_ = true;
    return terminal_.flush();
  }

  // On failure the screen still counts as alternate, so that the destructor
  // tries once more.
  std::expected<void, IoError> leave_alternate_screen() {
    if (auto r = terminal_.write(kLeaveAlternateScreen); !r) return r;
    alternate_ = false;
    return terminal_.flush();
  }

  // Clears the screen and forgets what was on it.
  std::expected<void, IoError> clear() {
    if (auto r = terminal_.write(kClearScreen); !r) return r;
    if (auto r = terminal_.flush(); !r) return r;
    if (shown_) *shown_ = Frame(shown_->size());
    return {};
  }

  // Draws the list at the terminal's current size, sending only the cells
  // that changed since the last frame.
  std::expected<void, IoError> draw(FilteredList& list, std::string_view title) {
    auto size = terminal_.size();
    if (!size) return std::unexpected(size.error());
    Frame frame(*size);
    draw_filtered_list(frame, list, title);
    std::string bytes = render_frame_diff(shown_ ? &*shown_ : nullptr, frame);
    if (!cursor_hidden_) {
      bytes += kHideCursor;
      // Counted as hidden even if the write fails: part of it may have gone out.
      cursor_hidden_ = true;
    }
    if (auto r = terminal_.write(bytes); !r) return r;
    if (auto r = terminal_.flush(); !r) return r;
    shown_ = std::move(frame);
    return {};
  }

  // Shows the cursor again when the view hid it; a failure is only reported.
  void release_cursor() {
    if (!cursor_hidden_) return;
    cursor_hidden_ = false;
    auto written = terminal_.write(kShowCursor);
    auto flushed = written ? terminal_.flush() : written;
    if (!flushed) fmt::print(stderr, "Failed to show the cursor: {}\n", flushed.error().message());
  }

 private:
  TerminalBackend& terminal_;
  bool raw_ = false;
  bool alternate_ = false;
  bool cursor_hidden_ = false;
  std::optional<Frame> shown_;
};

bool is_interrupt(const KeyEvent& key) {
  return key.key == Key::Char && key.ch == U'c' && key.modifiers == kControl;
}

// What one key does to the list; a finished outcome ends the loop.
std::optional<ListOutcome> apply_key(FilteredList& list, const KeyEvent& key) {
  switch (key.key) {
    case Key::Backspace:
      pop_filter_char(list);
      break;
    case Key::Enter:
      if (auto item = selected_item(list)) return ListOutcome{ListOutcome::Kind::Chosen, *item};
      break;
    case Key::Up:
    case Key::Left:
      select_previous(list);
      break;
    case Key::Down:
    case Key::Right:
      select_next(list);
      break;
    case Key::Char:
      push_filter_char(list, key.ch);
      break;
    case Key::Esc:
      return ListOutcome{ListOutcome::Kind::NoChoice, {}};
    default:
      break;
  }
  return std::nullopt;
}

// The steps of a normal end, in order; any error is returned (the screen's
// destructor then restores the rest).
std::expected<void, IoError> leave_normally(Screen& screen, TerminalBackend& terminal,
                                            bool chosen) {
  if (chosen) {
    if (auto r = terminal.write("\n"); !r) return r;
  }
  if (auto r = screen.leave_alternate_screen(); !r) return r;
  if (auto r = screen.disable_raw_mode(); !r) return r;
  return screen.clear();
}

}  // namespace

std::expected<ListOutcome, IoError> run_interactive_list(TerminalBackend& terminal,
                                                         std::string_view title,
                                                         std::span<const std::string> items) {
  if (auto size = terminal.size(); !size) return std::unexpected(size.error());
  Screen screen(terminal);
  struct CursorRelease {
    Screen& screen;
    ~CursorRelease() { screen.release_cursor(); }
  } cursor_release{screen};

  if (auto r = screen.enable_raw_mode(); !r) return std::unexpected(r.error());
  if (auto r = screen.enter_alternate_screen(); !r) return std::unexpected(r.error());
  if (auto r = screen.clear(); !r) return std::unexpected(r.error());

  FilteredList list(items);
  std::optional<ListOutcome> outcome;
  while (!outcome) {
    if (auto r = screen.draw(list, title); !r) return std::unexpected(r.error());
    auto key = terminal.poll_key(kPollTimeout);
    if (!key) return std::unexpected(key.error());
    if (!*key) continue;
    if (is_interrupt(**key)) return ListOutcome{ListOutcome::Kind::Interrupted, {}};
    outcome = apply_key(list, **key);
  }
  if (auto r = leave_normally(screen, terminal, outcome->kind == ListOutcome::Kind::Chosen); !r) {
    return std::unexpected(r.error());
  }
  return *outcome;
}

std::expected<std::optional<std::string>, IoError> interactive_list(
    std::string_view title, std::span<const std::string> items) {
  std::expected<ListOutcome, IoError> outcome;
  {
    auto terminal = open_process_terminal();
    outcome = run_interactive_list(*terminal, title, items);
  }
  if (!outcome) return std::unexpected(outcome.error());
  switch (outcome->kind) {
    case ListOutcome::Kind::Chosen:
      return std::move(outcome->choice);
    case ListOutcome::Kind::NoChoice:
      return std::nullopt;
    case ListOutcome::Kind::Interrupted:
      break;
  }
  // Control+c in a menu ends the program the way a finished command does.
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace velk
