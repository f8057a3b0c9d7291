#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/terminal/terminal_io.h"
#include "app/terminal/terminal_mode.h"

namespace velk::detail {

namespace {

// Closes the descriptor on every path out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::expected<std::string, IoError> read_hidden_terminal_line(
    const std::function<std::expected<void, IoError>()>& echo_off) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  FdCloser closer{fd};
  auto guard = TerminalModeGuard::enter(fd, TerminalMode::NoEcho);
  if (!guard) return std::unexpected(guard.error());
  if (auto done = echo_off(); !done) return std::unexpected(done.error());
  // One byte at a time: nothing typed after the line is taken from the
  // terminal.
  std::string line;
  while (true) {
    char byte;
    ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::last_os_error());
    if (n == 0) break;
    line.push_back(byte);
    if (byte == '\n') break;
  }
  if (auto restored = guard->restore(); !restored) return std::unexpected(restored.error());
  return line;
}

}  // namespace velk::detail
