/*
 * Console input and output for commands. Text goes out through stdio and is flushed after every
 * write, and the styled forms wrap it in a colour sequence and a reset. Lines come from a raw
 * descriptor through a fixed buffer whose unread part, `start_` to `end_`, survives between
 * `read_line` calls, so bytes after one "\n" open the next line. Passwords are read by
 * `detail::read_hidden_terminal_line` and then trimmed by `password_from_line`.
 */
#include "app/terminal/terminal_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kGreen = "\x1b[0m\x1b[1m\x1b[32m";
constexpr std::string_view kRed = "\x1b[0m\x1b[1m\x1b[31m";
constexpr std::string_view kReset = "\x1b[0m";

IoError invalid_utf8() {
  return IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
}

}  // namespace

TerminalIo::TerminalIo(std::FILE* output, bool colors, int input_fd)
    : output_(output), colors_(colors), input_fd_(input_fd), buffer_(kBufferSize) {}

TerminalIo TerminalIo::standard(bool colors) { return TerminalIo(stdout, colors, STDIN_FILENO); }

std::expected<void, IoError> TerminalIo::write(std::string_view bytes) {
  // Flushing on every write makes each text appear at once and brings a stdio error to light in
  // this call rather than in a later one.
  if (std::fwrite(bytes.data(), 1, bytes.size(), output_) != bytes.size() ||
      std::fflush(output_) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

std::expected<void, CommandError> TerminalIo::print_text(std::string_view text, OutputStyle style) {
  auto fail = [](const IoError& e) { return std::unexpected(CommandError::from(e)); };
  // No escape bytes are written when colours are off or the style is plain.
  if (style == OutputStyle::Plain || !colors_) {
    if (auto r = write(text); !r) return fail(r.error());
    return {};
  }
  // Each of the three writes stops the sequence on failure, and its error is passed on as a
  // `CommandError`.
  if (auto r = write(style == OutputStyle::Green ? kGreen : kRed); !r) return fail(r.error());
  if (auto r = write(text); !r) return fail(r.error());
  if (auto r = write(kReset); !r) return fail(r.error());
  return {};
}

std::expected<void, CommandError> TerminalIo::print_line(std::string_view text, OutputStyle style) {
  // A failed text is returned as it is, so no "\n" follows it.
  if (auto r = print_text(text, style); !r) return r;
  return print_text("\n", OutputStyle::Plain);
}

std::expected<std::string, CommandError> TerminalIo::read_line() {
  std::string line;
  while (true) {
    // The descriptor is read only once the buffer is used up. A read cut short by a signal is
    // retried, and a read of 0 bytes ends the line with whatever it holds, possibly nothing.
    if (start_ == end_) {
      ssize_t n;
      do {
        n = ::read(input_fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) return std::unexpected(CommandError::from(IoError::last_os_error()));
      if (n == 0) break;
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
    auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
    // Example: with "ab\ncd" buffered, `start_` 0 and `end_` 5, the line gets "ab\n" and `start_`
    // becomes 3; the next call takes "cd" and then reads again for the rest.
    auto newline = std::find(first, last, '\n');
    bool complete = newline != last;
    auto stop = complete ? newline + 1 : last;
    line.append(first, stop);
    start_ = static_cast<std::size_t>(stop - buffer_.begin());
    if (complete) break;
  }
  // The check runs on the joined line, so a character split across two reads is judged whole.
  if (!is_valid_utf8(line)) return std::unexpected(CommandError::from(invalid_utf8()));
  return line;
}

std::expected<std::string, CommandError> TerminalIo::read_password(std::string_view prompt) {
  // A prompt shown while echo is still on invites typing that the terminal
  // would show.
  bool prompted = false;
  // The callback runs only after echo is off; `prompted` records whether it got that far.
  auto line = detail::read_hidden_terminal_line([&] {
    prompted = true;
    return write(prompt);
  });
  if (!line) {
    // A terminal that cannot be used still gets its prompt before the error.
    if (!prompted)
      if (auto r = write(prompt); !r) return std::unexpected(CommandError::from(r.error()));
    return std::unexpected(CommandError::from(line.error()));
  }
  // Enter was not echoed.
  if (auto r = write("\n"); !r) return std::unexpected(CommandError::from(r.error()));
  // The read line still carries its "\n", and `password_from_line` turns its absence into the
  // end-of-file error.
  auto password = detail::password_from_line(*line);
  if (!password) return std::unexpected(CommandError::from(password.error()));
  return *password;
}

namespace detail {

std::expected<std::string, IoError> password_from_line(std::string_view line) {
  // Example: "ab\x15cd\r\n" loses "\n", then "\r", then everything up to the last Ctrl+U, leaving
  // "cd".
  if (!line.ends_with('\n')) {
    return std::unexpected(IoError::custom(IoErrorKind::UnexpectedEof, "unexpected end of file"));
  }
  line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (auto kill = line.rfind('\x15'); kill != std::string_view::npos) {
    line.remove_prefix(kill + 1);
  }
  if (!is_valid_utf8(line)) return std::unexpected(invalid_utf8());
  return std::string(line);
}

}  // namespace detail

}  // namespace velk
