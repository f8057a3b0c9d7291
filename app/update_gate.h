#pragma once

#include <expected>

#include "app/command_error.h"
#include "velkit/velk_config.h"

namespace velk {

/// The self-update check the gate runs: at most once a day unless `force`.
/// Success also when a newer version was found and installed.
std::expected<void, CommandError> run_update_check(VelkConfig& config, bool force);

/// The gate before every subcommand: with `no_update` the check runs (at
/// once with `force_update`); without it "No Auto-Updates" goes to standard
/// error and nothing is checked.
std::expected<void, CommandError> apply_update_gate(VelkConfig& config, bool no_update,
                                                    bool force_update);

}  // namespace velk
