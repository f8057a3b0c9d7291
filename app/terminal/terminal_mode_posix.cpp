#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "app/terminal/terminal_mode.h"

namespace velk {

namespace {

// What a terminating signal needs to put the terminal back. Only plain
// data: the handler may touch nothing else.
struct SignalRestore {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t full_screen = 0;
  int fd = -1;
  termios saved{};
};
SignalRestore g_restore;

constexpr std::array kRestoreSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
std::array<struct sigaction, kRestoreSignals.size()> g_previous_actions;

// Only calls that are safe in a signal handler.
void restore_saved_terminal() {
  if (!g_restore.active) return;
  if (g_restore.full_screen) {
    // Leave the alternate screen and show the cursor; harmless when the
    // view had not got that far.
    static constexpr char kReset[] = "\x1b[?1049l\x1b[?25h";
    ssize_t ignored = ::write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
  }
  tcsetattr(g_restore.fd, TCSANOW, &g_restore.saved);
  g_restore.active = 0;
}

void restore_on_signal(int sig) {
  restore_saved_terminal();
  // Then whatever would have happened without us: the handler installed
  // before (or the default, which ends the process).
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    if (kRestoreSignals[i] == sig) sigaction(sig, &g_previous_actions[i], nullptr);
  }
  raise(sig);
}

void install_restore_handlers() {
  struct sigaction action {};
  action.sa_handler = restore_on_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    sigaction(kRestoreSignals[i], &action, &g_previous_actions[i]);
  }
}

void remove_restore_handlers() {
  for (std::size_t i = 0; i < kRestoreSignals.size(); ++i) {
    sigaction(kRestoreSignals[i], &g_previous_actions[i], nullptr);
  }
}

}  // namespace

struct TerminalModeGuard::Saved {
  int fd = -1;
  termios modes{};
  bool active = false;
};

TerminalModeGuard::TerminalModeGuard(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
TerminalModeGuard::TerminalModeGuard(TerminalModeGuard&&) noexcept = default;

TerminalModeGuard& TerminalModeGuard::operator=(TerminalModeGuard&& other) noexcept {
  if (this != &other) {
    (void)restore();
    saved_ = std::move(other.saved_);
  }
  return *this;
}

TerminalModeGuard::~TerminalModeGuard() { (void)restore(); }

std::expected<TerminalModeGuard, IoError> TerminalModeGuard::enter(int fd, TerminalMode mode) {
  auto saved = std::make_unique<Saved>();
  saved->fd = fd;
  if (tcgetattr(fd, &saved->modes) != 0) return std::unexpected(IoError::last_os_error());
  termios changed = saved->modes;
  if (mode == TerminalMode::Raw) {
    cfmakeraw(&changed);
    changed.c_cc[VMIN] = 1;
    changed.c_cc[VTIME] = 0;
  } else {
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  }
  // The handlers go in before the change, so that no moment exists in
  // which a signal would leave the terminal changed.
  g_restore.fd = fd;
  g_restore.saved = saved->modes;
  g_restore.full_screen = mode == TerminalMode::Raw ? 1 : 0;
  g_restore.active = 1;
  install_restore_handlers();
  if (tcsetattr(fd, TCSANOW, &changed) != 0) {
    auto error = IoError::last_os_error();
    g_restore.active = 0;
    remove_restore_handlers();
    return std::unexpected(error);
  }
  saved->active = true;
  return TerminalModeGuard(std::move(saved));
}

std::expected<void, IoError> TerminalModeGuard::restore() {
  if (!saved_ || !saved_->active) return {};
  saved_->active = false;
  g_restore.active = 0;
  remove_restore_handlers();
  if (tcsetattr(saved_->fd, TCSANOW, &saved_->modes) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

void restore_terminal_before_exit() {
  // A view's frame still in stdio's buffer would land on the normal screen.
  std::fflush(stdout);
  restore_saved_terminal();
}

}  // namespace velk
