/*
 * The backend for the process's own terminal on POSIX. Output goes through stdout's stdio buffer.
 * Keys come from standard input when it is a terminal, or otherwise from /dev/tty opened here. Raw
 * mode is a `TerminalModeGuard` held in `raw_`. `poll_key` hands out decoded events from `queue_`.
 * When the queue is empty, `fill_queue` waits with poll, reads one byte, and keeps reading while
 * the decoder still holds part of a sequence, giving each next byte `kEscapeGrace` before the held
 * bytes are flushed as they stand.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>

#include "app/terminal/key_decoder.h"
#include "app/terminal/terminal.h"
#include "app/terminal/terminal_mode.h"

namespace velk {

namespace {

// How long the rest of an escape sequence may lag behind its ESC before the
// ESC counts as the Esc key.
constexpr std::chrono::milliseconds kEscapeGrace{30};

// A size of zero columns or zero rows counts as no size, the same as a failed ioctl.
std::optional<ScreenSize> size_of(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return ScreenSize{ws.ws_col, ws.ws_row};
}

class PosixTerminal final : public TerminalBackend {
 public:
  // When /dev/tty cannot be opened, both descriptors stay -1, and size, raw mode and key reads
  // then fail with ENOTTY.
  PosixTerminal() {
    if (isatty(STDIN_FILENO) == 1) {
      input_fd_ = STDIN_FILENO;
    } else {
      own_fd_ = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      input_fd_ = own_fd_;
    }
  }

  // The guard puts the modes back before its descriptor is closed.
  ~PosixTerminal() override {
    raw_.reset();
    if (own_fd_ >= 0) ::close(own_fd_);
  }

  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  std::expected<ScreenSize, IoError> size() override {
    // Standard output is asked first, then the input descriptor, skipping -1.
    for (int fd : {STDOUT_FILENO, input_fd_}) {
      if (fd < 0) continue;
      if (auto s = size_of(fd)) return *s;
    }
    return std::unexpected(IoError::from_errno(ENOTTY));
  }

  std::expected<void, IoError> enable_raw_mode() override {
    // Enabling twice enters no second guard, since only one guard may be live at a time.
    if (raw_) return {};
    if (input_fd_ < 0) return std::unexpected(IoError::from_errno(ENOTTY));
    auto guard = TerminalModeGuard::enter(input_fd_, TerminalMode::Raw);
    if (!guard) return std::unexpected(guard.error());
    raw_.emplace(std::move(*guard));
    return {};
  }

  std::expected<void, IoError> disable_raw_mode() override {
    if (!raw_) return {};
    // `raw_` is dropped even when restoring fails; the guard has already marked itself done, so
    // its destructor does not try again.
    auto restored = raw_->restore();
    raw_.reset();
    return restored;
  }

  std::expected<void, IoError> write(std::string_view bytes) override {
    // Through stdio: whatever the program printed before stays in order.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      return std::unexpected(IoError::last_os_error());
    }
    return {};
  }

  std::expected<void, IoError> flush() override {
    if (std::fflush(stdout) != 0) return std::unexpected(IoError::last_os_error());
    return {};
  }

  std::expected<std::optional<KeyEvent>, IoError> poll_key(
      std::chrono::milliseconds timeout) override {
    // Events left from an earlier read are served without touching the terminal.
    if (queue_.empty()) {
      auto filled = fill_queue(timeout);
      if (!filled) return std::unexpected(filled.error());
    }
    // An empty queue here means the wait timed out or the bytes read gave no event.
    if (queue_.empty()) return std::optional<KeyEvent>{};
    KeyEvent event = queue_.front();
    queue_.pop_front();
    return event;
  }

 private:
  // True when input is ready before the time-out.
  std::expected<bool, IoError> wait_readable(std::chrono::milliseconds timeout) {
    if (input_fd_ < 0) return std::unexpected(IoError::from_errno(ENOTTY));
    // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time
    // that is left; a spent deadline becomes a zero timeout, a last check without waiting.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd pfd{input_fd_, POLLIN, 0};
      int n = ::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(IoError::last_os_error());
      return n > 0;
    }
  }

  // One byte at a time: keys typed ahead of the one that ends the view stay
  // with the terminal for whoever reads next (the next menu, a prompt),
  // instead of being decoded here and lost with this object.
  std::expected<void, IoError> read_some() {
    char buffer[1];
    while (true) {
      ssize_t n = ::read(input_fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(IoError::last_os_error());
      // End of input is an error, unlike a timeout, which gives no key.
      if (n == 0) {
        return std::unexpected(
            IoError::custom(IoErrorKind::UnexpectedEof, "end of terminal input"));
      }
      for (auto& e : decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        queue_.push_back(e);
      }
      return {};
    }
  }

  std::expected<void, IoError> fill_queue(std::chrono::milliseconds timeout) {
    auto ready = wait_readable(timeout);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return {};
    if (auto r = read_some(); !r) return r;
    // Example: a lone ESC leaves the decoder pending, and when nothing follows within 30 ms
    // `flush` yields the Esc key; for ESC [ A each later byte arrives within the grace, and the
    // wait restarts for each one.
    while (decoder_.pending()) {
      auto more = wait_readable(kEscapeGrace);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        for (auto& e : decoder_.flush()) queue_.push_back(e);
        break;
      }
      if (auto r = read_some(); !r) return r;
    }
    return {};
  }

  int input_fd_ = -1;
  int own_fd_ = -1;
  std::optional<TerminalModeGuard> raw_;
  KeyDecoder decoder_;
  std::deque<KeyEvent> queue_;
};

}  // namespace

// Creating the backend does not fail; a missing terminal shows up only on later calls.
std::unique_ptr<TerminalBackend> open_process_terminal() {
  return std::make_unique<PosixTerminal>();
}

std::optional<std::size_t> console_columns() {
  // The first of these descriptors with a non-zero size gives the width.
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    if (auto s = size_of(fd)) return s->width;
  }
  return std::nullopt;
}

}  // namespace velk
