/*
 * Lets the user choose an organisation and saves its slug in the config. Both forms fetch the full
 * list from the client and sort it with pinned organisations first: menus use ascending names, the
 * typed listing descending ones. Each form resolves the user's answer to one Organization and
 * passes it to store, which sets and saves the slug. The helpers take plain spans and build names,
 * listings and lookups without any terminal or network access.
 */
#include "app/commands/organization.h"

#include <algorithm>
#include <cstdint>

#include "app/interactive/interactive_list.h"
#include "util/text.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

// Shared by the first menu and the "view all" menu, so both show the same heading.
constexpr std::string_view kMenuTitle = "Select your organization: ";
// Appended after the pinned names. Picking it opens a second menu of every organisation; an
// organisation with exactly this name would open that menu too.
constexpr std::string_view kViewAll = "View all organizations";

// interactive_list's result has two levels: an outer error, converted to a CommandError, and an
// empty inner value, meaning nothing was chosen.
std::expected<std::string, CommandError> pick(std::span<const std::string> items) {
  auto chosen = interactive_list(kMenuTitle, items);
  if (!chosen) return std::unexpected(CommandError::from(chosen.error()));
  if (!*chosen) return std::unexpected(CommandError("Didn't select any organization"));
  return std::move(**chosen);
}

// The slug is set before saving, so if the save fails the in-memory config already holds the new
// organisation.
std::expected<Organization, CommandError> store(const Organization& organization,
                                                VelkConfig& config) {
  set_organization(config, organization.slug);
  if (auto saved = save_cli_config(config); !saved) return std::unexpected(saved.error());
  return organization;
}

}  // namespace

std::string trim_unicode(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

std::vector<std::string> pinned_organization_names(std::span<const Organization> organizations) {
  std::vector<std::string> names;
  for (const auto& organization : organizations)
    if (organization.pinned) names.push_back(organization.name);
  return names;
}

std::optional<Organization> find_organization_by_slug(std::span<const Organization> organizations,
                                                      std::string_view slug) {
  for (const auto& organization : organizations)
    if (organization.slug == slug) return organization;
  return std::nullopt;
}

// Example with pinned a and c and unpinned b: ascending gives a, c, b; descending gives c, a, b.
void sort_organizations(std::vector<Organization>& organizations, bool descending) {
  std::stable_sort(organizations.begin(), organizations.end(),
                   [descending](const Organization& a, const Organization& b) {
                     // A pinned organisation sorts before an unpinned one; the comparator returns
                     // a.pinned only when the two differ.
                     if (a.pinned != b.pinned) return a.pinned;
                     return descending ? b.name < a.name : a.name < b.name;
                   });
}

std::string organization_listing(std::span<const Organization> organizations) {
  std::string listing;
  // Starting at true means a list with no pinned organisations opens with the separator line.
  bool previous_pinned = true;
  for (const auto& organization : organizations) {
    // Example with pinned A and unpinned B: "A Slug: a\n----------\nB Slug: b\n".
    if (organization.pinned != previous_pinned) listing += "----------\n";
    previous_pinned = organization.pinned;
    listing += organization.name;
    listing += " Slug: ";
    listing += organization.slug;
    listing += '\n';
  }
  return listing;
}

std::expected<Organization, CommandError> choose_organization_interactively(TerminalIo& io,
                                                                            CliClient& client,
                                                                            VelkConfig& config) {
  if (auto printed = io.print_line("Fetching organizations...", OutputStyle::Plain); !printed)
    return std::unexpected(printed.error());
  auto organizations = client.fetch_organizations();
  if (!organizations) return std::unexpected(std::move(organizations.error()));
  sort_organizations(*organizations, false);

  // With no pinned organisations, this first menu holds only the "view all" entry.
  auto first_menu = pinned_organization_names(*organizations);
  first_menu.emplace_back(kViewAll);
  auto chosen = pick(first_menu);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (*chosen == kViewAll) {
    std::vector<std::string> all;
    for (const auto& organization : *organizations) all.push_back(organization.name);
    chosen = pick(all);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
  }
  // Matched by name, so duplicate names resolve to the first in sorted order.
  auto match = std::find_if(organizations->begin(), organizations->end(),
                            [&](const Organization& o) { return o.name == *chosen; });
  if (match == organizations->end())
    return std::unexpected(CommandError("Something strange happened"));
  return store(*match, config);
}

std::expected<Organization, CommandError> choose_organization_by_slug(TerminalIo& io,
                                                                      CliClient& client,
                                                                      VelkConfig& config) {
  auto organizations = client.fetch_organizations();
  if (!organizations) return std::unexpected(std::move(organizations.error()));
  sort_organizations(*organizations, true);

  std::string text = "Available Organizations:\n\n" + organization_listing(*organizations) +
                     "\nChoose organization by writing its slug: ";
  // Names and slugs come from the client's list, so the whole prompt goes through
  // sanitize_terminal_text before printing.
  if (auto printed = io.print_text(sanitize_terminal_text(text, true), OutputStyle::Plain);
      !printed)
    return std::unexpected(printed.error());
  auto line = io.read_line();
  if (!line) return std::unexpected(std::move(line.error()));
  // Trimmed, then compared exactly, so case must match the listed slug.
  auto slug = trim_unicode(*line);
  auto match = find_organization_by_slug(*organizations, slug);
  if (!match)
    return std::unexpected(CommandError("No such organization for the given slug: " + slug));
  return store(*match, config);
}

std::expected<void, CommandError> organization_command(TerminalIo& io, CliClient& client,
                                                       bool interactive, VelkConfig& config) {
  // The same two choosers login_command uses; only the confirmation printing is specific to this
  // command.
  auto chosen = interactive ? choose_organization_interactively(io, client, config)
                            : choose_organization_by_slug(io, client, config);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (auto printed = io.print_text(
          sanitize_terminal_text("Selected " + chosen->name + " as organization.", false),
          OutputStyle::Green);
      !printed)
    return printed;
  return io.print_line("", OutputStyle::Plain);
}

}  // namespace velk
