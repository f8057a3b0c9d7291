#pragma once

#include <expected>

#include "app/command_error.h"
#include "velkit/velk_config.h"

namespace velk {

/// The gate before every subcommand: with `no_update` the daily update check
/// runs (at once with `force_update`); without it "No Auto-Updates" goes to
/// standard error and nothing is checked. An error of the check ends the
/// command.
std::expected<void, CommandError> apply_update_gate(VelkConfig& config, bool no_update,
                                                    bool force_update);

}  // namespace velk
