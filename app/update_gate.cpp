#include "app/update_gate.h"

#include <cstdio>

namespace velk {

// The seam to the self-updater: until it is wired in, the check finds
// nothing to install.
std::expected<void, CommandError> run_update_check(VelkConfig& /*config*/, bool /*force*/) {
  return {};
}

std::expected<void, CommandError> apply_update_gate(VelkConfig& config, bool no_update,
                                                    bool force_update) {
  // The switch runs the check when present; the notice stays off standard
  // output so that a command's output can be piped.
  if (no_update) return run_update_check(config, force_update);
  std::fputs("No Auto-Updates\n", stderr);
  return {};
}

}  // namespace velk
