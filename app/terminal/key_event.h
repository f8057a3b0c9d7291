#pragma once

#include <cstdint>

namespace velk {

/// A key as the terminal reports it.
enum class Key {
  Char,
  Enter,
  Esc,
  Backspace,
  Tab,
  BackTab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Delete,
  Insert,
  Function,  // F1 to F12 and beyond, numbered in `function`
  Unknown,   // a sequence we do not know; ignored by every view
};

/// Modifier bits, as the terminal encodes them (shift 1, alt 2, control 4).
enum KeyModifier : uint8_t {
  kShift = 1,
  kAlt = 2,
  kControl = 4,
};

/// One key press.
struct KeyEvent {
  Key key = Key::Unknown;
  char32_t ch = 0;        // for Key::Char
  uint8_t modifiers = 0;  // KeyModifier bits
  uint8_t function = 0;   // for Key::Function

  [[nodiscard]] static KeyEvent character(char32_t c, uint8_t mods = 0) {
    return {Key::Char, c, mods, 0};
  }
  [[nodiscard]] static KeyEvent plain(Key k, uint8_t mods = 0) { return {k, 0, mods, 0}; }

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace velk
