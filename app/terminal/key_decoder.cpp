/*
 * Turns raw terminal input bytes into KeyEvents. KeyDecoder::feed adds bytes to a held buffer and
 * decodes keys from its front with decode_one. decode_one sends sequences starting with ESC to the
 * CSI, SS3 or Alt-prefix handling, and everything else to decode_plain for control bytes and
 * UTF-8. A sequence cut off by the end of the buffer stays held for the next feed, and flush
 * decides what such a leftover means. Bytes that form no key are consumed either with no event or
 * as Key::Unknown.
 */
#include "app/terminal/key_decoder.h"

#include <unicode/utf8.h>

#include <charconv>
#include <optional>

namespace velk {

namespace {

constexpr char kEsc = '\x1b';

// A decoded key and the bytes it took; `incomplete` when more bytes are
// needed to know.
struct Decoded {
  std::optional<KeyEvent> event;
  std::size_t length = 0;
  bool incomplete = false;
};

Decoded need_more() { return {std::nullopt, 0, true}; }
Decoded unknown(std::size_t length) { return {KeyEvent::plain(Key::Unknown), length, false}; }

// The modifier bits of a parameter that encodes them as 1 + bits.
uint8_t modifiers_of(unsigned param) {
  // A parameter of 0 or 1 means no modifiers; otherwise only the bits of the value minus one that
  // are among kShift, kAlt and kControl are kept.
  return param > 1 ? static_cast<uint8_t>((param - 1) & (kShift | kAlt | kControl)) : 0;
}

std::vector<unsigned> parse_params(std::string_view params) {
  std::vector<unsigned> out;
  std::size_t start = 0;
  // Always yields at least one value. Empty params give {0}, and an empty or non-numeric field
  // reads as 0, so "1;" gives {1, 0}; callers can therefore read p[0] without checking.
  while (start <= params.size()) {
    auto end = params.find_first_of(";:", start);
    if (end == std::string_view::npos) end = params.size();
    unsigned value = 0;
    std::from_chars(params.data() + start, params.data() + end, value);
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

// The key that a code point stands for in the "u" and "27 ~" forms.
KeyEvent key_from_code(unsigned code, uint8_t mods) {
  switch (code) {
    case 13:
      return KeyEvent::plain(Key::Enter, mods);
    case 27:
      return KeyEvent::plain(Key::Esc, mods);
    case 9:
      return KeyEvent::plain((mods & kShift) ? Key::BackTab : Key::Tab, mods);
    case 8:
    case 127:
      return KeyEvent::plain(Key::Backspace, mods);
    default:
      break;
  }
  // Other C0 controls, values past U+10FFFF and surrogates are not characters.
  if (code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return KeyEvent::plain(Key::Unknown);
  }
  return KeyEvent::character(static_cast<char32_t>(code), mods);
}

KeyEvent tilde_key(const std::vector<unsigned>& p) {
  uint8_t mods = p.size() > 1 ? modifiers_of(p[1]) : 0;
  auto f = [&](int n) { return KeyEvent{Key::Function, 0, mods, static_cast<uint8_t>(n)}; };
  // The numbers skip 16, 22, 27 and 30, so each run of function keys has its own offset: 15 is F5,
  // 17 is F6 and 24 is F12.
  switch (p[0]) {
    case 1:
    case 7:
      return KeyEvent::plain(Key::Home, mods);
    case 2:
      return KeyEvent::plain(Key::Insert, mods);
    case 3:
      return KeyEvent::plain(Key::Delete, mods);
    case 4:
    case 8:
      return KeyEvent::plain(Key::End, mods);
    case 5:
      return KeyEvent::plain(Key::PageUp, mods);
    case 6:
      return KeyEvent::plain(Key::PageDown, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return f(static_cast<int>(p[0]) - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return f(static_cast<int>(p[0]) - 11);
    case 23:
    case 24:
    case 25:
    case 26:
      return f(static_cast<int>(p[0]) - 12);
    case 28:
    case 29:
      return f(static_cast<int>(p[0]) - 13);
    case 31:
    case 32:
    case 33:
    case 34:
      return f(static_cast<int>(p[0]) - 14);
    case 27:
      // The "27;mods;code~" form carries the key's code point as its third parameter.
      if (p.size() >= 3) return key_from_code(p[2], modifiers_of(p[1]));
      break;
    default:
      break;
  }
  return KeyEvent::plain(Key::Unknown);
}

// The key a final byte of CSI or SS3 names (arrows, Home, End, F1 to F4, Back Tab).
std::optional<KeyEvent> letter_key(char final, uint8_t mods) {
  switch (final) {
    case 'A':
      return KeyEvent::plain(Key::Up, mods);
    case 'B':
      return KeyEvent::plain(Key::Down, mods);
    case 'C':
      return KeyEvent::plain(Key::Right, mods);
    case 'D':
      return KeyEvent::plain(Key::Left, mods);
    case 'H':
      return KeyEvent::plain(Key::Home, mods);
    case 'F':
      return KeyEvent::plain(Key::End, mods);
    case 'Z':
      // Back Tab always carries Shift, even when the sequence reports no modifiers.
      return KeyEvent::plain(Key::BackTab, static_cast<uint8_t>(mods | kShift));
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return KeyEvent{Key::Function, 0, mods, static_cast<uint8_t>(final - 'P' + 1)};
    default:
      return std::nullopt;
  }
}

// bytes[0..1] is ESC '['.
Decoded decode_csi(std::string_view bytes) {
  std::size_t i = 2;
  // Parameter and intermediate bytes lie in 0x20 to 0x3F; when the input runs out before a final
  // byte, the sequence may still be arriving.
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
         static_cast<unsigned char>(bytes[i]) < 0x40) {
    ++i;
  }
  if (i >= bytes.size()) return need_more();
  auto final_byte = static_cast<unsigned char>(bytes[i]);
  // Only ESC, '[' and the parameters are dropped, as Unknown; the out-of-range byte is decoded
  // afresh as the start of the next key.
  if (final_byte < 0x40 || final_byte > 0x7E) return unknown(i);  // broken: drop up to here
  std::string_view params = bytes.substr(2, i - 2);
  std::size_t length = i + 1;
  // Sequences opening with '<', '?' or '>' are consumed whole and reported as Unknown.
  if (!params.empty() && (params[0] == '<' || params[0] == '?' || params[0] == '>')) {
    return unknown(length);
  }
  auto p = parse_params(params);
  char final = static_cast<char>(final_byte);
  if (final == '~') return {tilde_key(p), length, false};
  if (final == 'u')
    return {key_from_code(p[0], p.size() > 1 ? modifiers_of(p[1]) : 0), length, false};
  if (auto key = letter_key(final, p.size() > 1 ? modifiers_of(p[1]) : 0))
    return {key, length, false};
  return unknown(length);
}

// bytes[0] is not ESC.
Decoded decode_plain(std::string_view bytes) {
  auto b = static_cast<unsigned char>(bytes[0]);
  switch (b) {
    case '\r':
    case '\n':
      return {KeyEvent::plain(Key::Enter), 1, false};
    case '\t':
      return {KeyEvent::plain(Key::Tab), 1, false};
    case 0x7F:
    case 0x08:
      return {KeyEvent::plain(Key::Backspace), 1, false};
    case 0x00:
      return {KeyEvent::character(U' ', kControl), 1, false};
    default:
      break;
  }
  // Bytes 0x01 to 0x1A are Ctrl with a letter, 0x01 being Ctrl+a, and Enter, Tab and Backspace
  // were already taken above; 0x1C to 0x1F become Ctrl+4 to Ctrl+7.
  if (b < 0x1B) return {KeyEvent::character(U'a' + (b - 1), kControl), 1, false};
  if (b < 0x20) return {KeyEvent::character(U'4' + (b - 0x1C), kControl), 1, false};
  auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), i, length, c);
  if (c >= 0)
    return {KeyEvent::character(static_cast<char32_t>(c)), static_cast<std::size_t>(i), false};
  // A lead byte whose sequence the read cut off waits for the rest.
  int need = U8_COUNT_TRAIL_BYTES(b);
  // A three-byte lead followed by one trail byte at the end of the input waits for more; an
  // invalid sequence whose bytes are all present is skipped with no event.
  if (need > 0 && static_cast<std::size_t>(need) + 1 > bytes.size() && i == length)
    return need_more();
  return {std::nullopt, static_cast<std::size_t>(i), false};
}

Decoded decode_one(std::string_view bytes) {
  if (bytes[0] != kEsc) return decode_plain(bytes);
  if (bytes.size() == 1) return need_more();
  char next = bytes[1];
  if (next == '[') return decode_csi(bytes);
  if (next == 'O') {
    if (bytes.size() < 3) return need_more();
    auto key = letter_key(bytes[2], 0);
    return {key ? key : KeyEvent::plain(Key::Unknown), 3, false};
  }
  // Only the first ESC is taken, as Esc; the second ESC starts the next decode.
  if (next == kEsc) return {KeyEvent::plain(Key::Esc), 1, false};
  // ESC before a key is how terminals send that key with Alt.
  Decoded inner = decode_plain(bytes.substr(1));
  if (inner.incomplete) return inner;
  if (inner.event) inner.event->modifiers |= kAlt;
  // The ESC counts toward the length even when the inner bytes gave no event, so both are consumed
  // together.
  inner.length += 1;
  return inner;
}

}  // namespace

std::vector<KeyEvent> KeyDecoder::feed(std::string_view bytes) {
  held_.append(bytes);
  std::vector<KeyEvent> events;
  std::string_view rest = held_;
  while (!rest.empty()) {
    Decoded d = decode_one(rest);
    // The incomplete tail stays in held_ and is decoded again once the next bytes arrive.
    if (d.incomplete) break;
    if (d.event) events.push_back(*d.event);
    rest = rest.substr(d.length);
  }
  held_ = std::string(rest);
  return events;
}

std::vector<KeyEvent> KeyDecoder::flush() {
  std::vector<KeyEvent> events;
  if (held_.starts_with(kEsc)) {
    // A lone ESC, or ESC and the start of a sequence that never finished:
    // the user pressed Esc and whatever followed is noise.
    events.push_back(KeyEvent::plain(Key::Esc));
    std::string rest = held_.substr(1);
    held_.clear();
    // A leftover starting with '[' or 'O' was an unfinished CSI or SS3 and is dropped; anything
    // else is decoded as plain keys, and whatever is still held after that is discarded.
    if (!rest.empty() && rest[0] != '[' && rest[0] != 'O') {
      for (auto& e : feed(rest)) events.push_back(e);
      held_.clear();
    }
    return events;
  }
  // Held bytes that do not start with ESC can only be a cut-off UTF-8 sequence; they are dropped
  // with no event.
  held_.clear();
  return events;
}

}  // namespace velk
