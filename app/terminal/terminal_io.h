#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_error.h"
#include "util/io_error.h"

namespace velk {

/// How `TerminalIo` shows a text: successes in green, errors in red, both
/// bold; everything else plain.
enum class OutputStyle { Green, Plain, Red };

/// The console as the commands see it: styled text out, lines and hidden
/// passwords in. Used from the main thread only.
class TerminalIo {
 public:
  /// Input buffer size; a line may be longer.
  static constexpr std::size_t kBufferSize = 8192;

  /// Writes to `output` (not owned; flushed after every text) in colour
  /// when `colors` is set, and reads lines from the descriptor `input_fd`.
  TerminalIo(std::FILE* output, bool colors, int input_fd);

  /// Over standard output and standard input.
  static TerminalIo standard(bool colors);

  TerminalIo(TerminalIo&&) = default;
  TerminalIo& operator=(TerminalIo&&) = default;

  /// Writes the text without a line end, in the style's colour when colours are on.
  std::expected<void, CommandError> print_text(std::string_view text, OutputStyle style);
  /// `print_text`, then an unstyled "\n".
  std::expected<void, CommandError> print_line(std::string_view text, OutputStyle style);

  /// The next line of input with its "\n" when it has one; an empty text at
  /// the end of input. Fails on a read error or when the line is not UTF-8.
  std::expected<std::string, CommandError> read_line();

  /// Writes the prompt, reads a line typed on the controlling terminal
  /// (/dev/tty) without echo, then writes "\n"; returns the line without its
  /// line end. The prompt goes out only once echo is off, so nothing typed
  /// after it shows. The terminal's modes come back on every path. Fails
  /// without a terminal, at the end of input before Enter ("unexpected end
  /// of file") and on invalid UTF-8.
  std::expected<std::string, CommandError> read_password(std::string_view prompt = {});

 private:
  std::expected<void, IoError> write(std::string_view bytes);

  std::FILE* output_;
  bool colors_;
  int input_fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // unread bytes are buffer_[start_, end_)
  std::size_t end_ = 0;
};

namespace detail {

/// The password in a line read from the console: the final "\n" (and a
/// "\r" before it) removed and only what follows the last line-kill
/// character (Ctrl+U) kept.
std::expected<std::string, IoError> password_from_line(std::string_view line);

/// Reads one line from the controlling terminal with echo off, up to and
/// including "\n" or to the end of input; `echo_off` runs once echo is off,
/// before the read, and its error ends the read. The modes are restored
/// before it returns, and by a terminating signal that arrives meanwhile.
std::expected<std::string, IoError> read_hidden_terminal_line(
    const std::function<std::expected<void, IoError>()>& echo_off);

}  // namespace detail

}  // namespace velk
