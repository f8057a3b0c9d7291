#include "app/update_gate.h"

#include <cstdio>

#include "app/updater/updater.h"

namespace velk {

std::expected<void, CommandError> apply_update_gate(VelkConfig& config, bool no_update,
                                                    bool force_update) {
  // The switch runs the check when present; the notice stays off standard
  // output so that a command's output can be piped.
  if (no_update) return check_for_updates(config, force_update);
  std::fputs("No Auto-Updates\n", stderr);
  return {};
}

}  // namespace velk
