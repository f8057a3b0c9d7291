/*
 * Turns a raw waitpid status word into an ExitStatus, checking first for a normal exit, then for a
 * killing signal, and otherwise keeping the raw word as Other; each kind has its own debug form.
 */
#include "util/exit_status.h"

#include <fmt/format.h>
#include <sys/wait.h>

namespace velk {

ExitStatus ExitStatus::from_wait_status(int status) {
  if (WIFEXITED(status)) return exited(static_cast<uint32_t>(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return signaled(static_cast<uint8_t>(WTERMSIG(status)));
  return other(status);
}

std::string ExitStatus::debug() const {
  switch (kind) {
    case Kind::Exited:
      return fmt::format("Exited({})", value);
    case Kind::Signaled:
      return fmt::format("Signaled({})", value);
    case Kind::Other:
      return fmt::format("Other({})", value);
    case Kind::Undetermined:
      return "Undetermined";
  }
  return "Undetermined";
}

}  // namespace velk
