#pragma once

#include <expected>
#include <string_view>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "velkit/velk_config.h"

namespace velk {

/// The chosen organisation's slug, borrowed from the settings; an error when
/// `organization` is absent or not a TOML string.
std::expected<std::string_view, CommandError> require_organization(const VelkConfig& config);

/// Passes when a login is stored; the login's own error is replaced by the
/// hint to log in.
std::expected<void, CommandError> require_login(CliClient& client, const VelkConfig& config);

/// Passes when no login is stored.
std::expected<void, CommandError> require_logged_out(CliClient& client, const VelkConfig& config);

}  // namespace velk
