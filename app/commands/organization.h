#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli_client.h"
#include "app/command_error.h"
#include "app/terminal/terminal_io.h"
#include "client/organization.h"
#include "velkit/velk_config.h"

namespace velk {

/// The text with Unicode white space removed at both ends.
std::string trim_unicode(std::string_view text);

/// The names of the pinned organisations, in list order.
std::vector<std::string> pinned_organization_names(std::span<const Organization> organizations);
/// The first organisation whose slug equals `slug` exactly.
std::optional<Organization> find_organization_by_slug(std::span<const Organization> organizations,
                                                      std::string_view slug);
/// Pinned first, then by name ascending (`descending` reverses the names only); stable.
void sort_organizations(std::vector<Organization>& organizations, bool descending);
/// The typed form's listing: one "name Slug: slug" line per organisation,
/// "----------" wherever pinned-ness changes (the state before the first counts as pinned).
std::string organization_listing(std::span<const Organization> organizations);

/// Lets the user pick an organisation from menus; stores and saves its slug.
std::expected<Organization, CommandError> choose_organization_interactively(TerminalIo& io,
                                                                            CliClient& client,
                                                                            VelkConfig& config);
/// Lists the organisations and reads a typed slug; stores and saves it.
std::expected<Organization, CommandError> choose_organization_by_slug(TerminalIo& io,
                                                                      CliClient& client,
                                                                      VelkConfig& config);

/// Changes the chosen organisation.
std::expected<void, CommandError> organization_command(TerminalIo& io, CliClient& client,
                                                       bool interactive, VelkConfig& config);

}  // namespace velk
