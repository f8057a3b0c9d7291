#include "app/icu_failure_exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_error.h"
#include "app/run.h"
#include "app/terminal/terminal_io.h"
#include "app/terminal/terminal_mode.h"
#include "util/icu_api.h"

namespace velk {

namespace {

std::atomic<bool> g_colors{true};

// Runs on whichever thread first needs ICU (the progress bar's as well as
// the command's), deep inside text functions that cannot fail, so nothing
// above it unwinds: the terminal is put back here, and the process ends at
// once, since static destructors must not run under threads still at work.
// Nothing here may need ICU itself: the error text is made safe byte by byte.
void exit_on_icu_failure(const std::string& error) {
  restore_terminal_before_exit();
  // A console of its own: the command's may be in use on another thread,
  // and stdio keeps the two apart.
  auto io = TerminalIo::standard(g_colors.load());
  report_command_error(CommandError(error).context("Text beyond ASCII needs the ICU library"), io);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void install_icu_failure_exit(bool colors) {
  g_colors.store(colors);
  set_icu_load_failure_handler(exit_on_icu_failure);
}

}  // namespace velk
