#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/terminal/key_event.h"

namespace velk {

/// Turns the bytes a terminal sends in raw mode into key events: UTF-8
/// text, control characters, and the CSI and SS3 sequences of xterm-like
/// terminals (arrows, editing keys, function keys, modifiers, and the
/// "CSI code;mods u" and "CSI 27;mods;code ~" forms of keys with modifiers).
class KeyDecoder {
 public:
  /// Decodes the bytes after any held back before; a sequence cut off at
  /// the end is held back for the next call.
  std::vector<KeyEvent> feed(std::string_view bytes);

  /// True when bytes are held back for the rest of a sequence.
  [[nodiscard]] bool pending() const { return !held_.empty(); }

  /// Takes what is held back as complete: a lone ESC is the Esc key, a cut
  /// sequence is dropped.
  std::vector<KeyEvent> flush();

 private:
  std::string held_;
};

}  // namespace velk
