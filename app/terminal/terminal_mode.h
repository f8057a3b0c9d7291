#pragma once

#include <expected>
#include <memory>

#include "util/io_error.h"

namespace velk {

/// What a `TerminalModeGuard` switches a terminal to.
enum class TerminalMode {
  Raw,     // no echo, no line editing, no signals from keys, bytes as typed
  NoEcho,  // line input as usual, but what is typed is not shown
};

/// A terminal whose modes are changed for a while. The saved modes come
/// back through `restore`, the destructor, or a terminating signal (TERM,
/// HUP, INT, QUIT) that arrives meanwhile; after a `Raw` guard the signal
/// also leaves the alternate screen and shows the cursor. One guard at a
/// time per process.
class TerminalModeGuard {
 public:
  /// Saves the modes of the terminal `fd` and switches them; fails when
  /// `fd` is no terminal or its modes cannot be set.
  static std::expected<TerminalModeGuard, IoError> enter(int fd, TerminalMode mode);

  TerminalModeGuard(TerminalModeGuard&&) noexcept;
  TerminalModeGuard& operator=(TerminalModeGuard&&) noexcept;
  ~TerminalModeGuard();

  /// Puts the saved modes back (once; later calls do nothing).
  std::expected<void, IoError> restore();

 private:
  struct Saved;
  explicit TerminalModeGuard(std::unique_ptr<Saved> saved);
  std::unique_ptr<Saved> saved_;
};

/// For a path that ends the process without unwinding: puts back the
/// terminal that a live guard changed, as a terminating signal would (after
/// a `Raw` guard also leaving the alternate screen and showing the cursor),
/// once whatever the program wrote to standard output has gone out. Does
/// nothing without a live guard.
void restore_terminal_before_exit();

}  // namespace velk
