// Outside text reaches the terminal through the bar's messages and the
// list's items (names from the server), and raw key bytes come from the
// terminal: none of it may crash us or let a control character through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/interactive/filtered_list.h"
#include "app/interactive/word_wrap.h"
#include "app/progress_render.h"
#include "app/progress_reporting.h"
#include "app/terminal/frame.h"
#include "app/terminal/key_decoder.h"
#include "app/terminal/terminal_text.h"
#include "util/text.h"

namespace {

// Aborts on a failed condition, so the fuzzer records the input as a crash.
void check(bool condition) {
  if (!condition) std::abort();
}

// Counts every byte below 0x20 and DEL (0x7F), ESC included, so a line that passes carries no
// escape sequence at all; bytes from 0x80 up pass, so multibyte UTF-8 text is allowed.
bool has_raw_control(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Each helper gets the sanitized text, as real callers would, and the width may be zero when the
// first input byte is a multiple of 100.
void text_helpers(std::string_view text, std::size_t width) {
  std::string clean = velk::sanitize_terminal_text(text, false);
  check(!has_raw_control(clean) && velk::is_valid_utf8(clean));
  check(velk::display_width(velk::truncate_to_width(clean, width)) <= width);
  auto prefix = velk::utf8_prefix(clean, width);
  // The prefix is bounded in bytes, not display columns, and must not cut a UTF-8 sequence in
  // half.
  check(prefix.size() <= width && velk::is_valid_utf8(prefix));
  for (const auto& line : velk::wrap_words(clean, width)) check(velk::is_valid_utf8(line));
}

void progress(std::string_view message, std::size_t width) {
  static const auto style = velk::default_progress_style();
  // Positions 0, 37 and 100 out of a total of 100 cover the empty, partial and full bar.
  for (uint64_t position : {uint64_t{0}, uint64_t{37}, uint64_t{100}}) {
    velk::ProgressSnapshot snapshot{position, 100, message, std::chrono::milliseconds(1234), false};
    for (const auto& line : velk::render_progress(style, snapshot, width, false))
      check(!has_raw_control(line));
    // Only non-emptiness is checked for the download style; its lines are not scanned for control
    // bytes.
    check(!velk::render_progress(velk::download_progress_style(), snapshot, width, true).empty());
  }
}

void list(std::string_view data, uint16_t width, uint16_t height) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // Splits on newlines into at most 64 items; the `<=` keeps a trailing empty item, so "a\n" gives
  // "a" and "", and empty input gives one empty item.
  while (start <= data.size() && items.size() < 64) {
    auto end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    items.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  velk::FilteredList state(items);
  velk::KeyDecoder decoder;
  // The same bytes are decoded as raw terminal input; flush hands out whatever the decoder still
  // holds after the last byte.
  auto keys = decoder.feed(data);
  for (const auto& k : decoder.flush()) keys.push_back(k);
  std::optional<velk::Frame> shown;
  for (const auto& key : keys) {
    switch (key.key) {
      case velk::Key::Char:
        velk::push_filter_char(state, key.ch);
        break;
      case velk::Key::Backspace:
        velk::pop_filter_char(state);
        break;
      case velk::Key::Up:
        velk::select_previous(state);
        break;
      // Any key other than Char, Backspace and Up moves the selection forward.
      default:
        velk::select_next(state);
        break;
    }
    check(velk::is_valid_utf8(state.filter()));
    velk::Frame frame(velk::ScreenSize{width, height});
    velk::draw_filtered_list(frame, state, data.substr(0, 40));
    // The first frame is diffed against nothing and each later one against the frame shown before
    // it, as a terminal would receive them.
    auto bytes = velk::render_frame_diff(shown ? &*shown : nullptr, frame);
    // Only our own sequences: every ESC starts a CSI that we wrote.
    for (std::size_t i = bytes.find('\x1b'); i != std::string::npos;
         i = bytes.find('\x1b', i + 1)) {
      check(i + 1 < bytes.size() && bytes[i + 1] == '[');
    }
    shown = std::move(frame);
    // Whatever stays selected after a key must still match the current filter.
    if (auto item = velk::selected_item(state)) check(velk::matches_filter(*item, state.filter()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  auto width = static_cast<uint16_t>(bytes[0] % 100);
  auto height = static_cast<uint16_t>(bytes[1] % 30);
  std::string_view data(reinterpret_cast<const char*>(bytes + 2), size - 2);
  text_helpers(data, width);
  progress(data, width);
  list(data, width, height);
  return 0;
}
