#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "app/terminal/key_event.h"
#include "util/io_error.h"

namespace velk {

/// Columns and rows of a terminal.
struct ScreenSize {
  uint16_t width = 0;
  uint16_t height = 0;
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

/// What a full-screen view needs of the terminal. The real one works on
/// the process's terminal; tests script the keys and record the output.
class TerminalBackend {
 public:
  virtual ~TerminalBackend() = default;
  virtual std::expected<ScreenSize, IoError> size() = 0;
  /// Raw mode: no echo, no line editing, no signals from keys, bytes as typed.
  virtual std::expected<void, IoError> enable_raw_mode() = 0;
  virtual std::expected<void, IoError> disable_raw_mode() = 0;
  /// Queues bytes for the terminal; `flush` sends them.
  virtual std::expected<void, IoError> write(std::string_view bytes) = 0;
  virtual std::expected<void, IoError> flush() = 0;
  /// The next key, waiting at most `timeout`; none when nothing came.
  virtual std::expected<std::optional<KeyEvent>, IoError> poll_key(
      std::chrono::milliseconds timeout) = 0;
};

/// The process's terminal: keys from standard input (or the controlling
/// terminal when standard input is not one), output to standard output.
/// While raw mode is on, a terminating signal first restores the terminal.
[[nodiscard]] std::unique_ptr<TerminalBackend> open_process_terminal();

/// Columns of the console, asking standard output, then standard error,
/// then standard input; none when none of them is a terminal.
[[nodiscard]] std::optional<std::size_t> console_columns();

}  // namespace velk
