/*
 * Holds the precondition checks the dispatcher runs before commands: an organisation chosen in the
 * settings, a stored login, or none. Each check returns a fixed message telling the user which
 * command fixes the situation.
 */
#include "app/guards.h"

#include "app/client_settings_keys.h"

namespace velk {

std::expected<std::string_view, CommandError> require_organization(const VelkConfig& config) {
  const TomlValue* value = config.get_setting(kOrganizationKey);
  if (value == nullptr || value->kind() != TomlValue::Kind::String)
    return std::unexpected(CommandError(
        "No organization selected. You can select an organization with the `organization` "
        "command."));
  // The view borrows the config's stored string, so it is valid only while `config` lives and that
  // setting is not replaced.
  return std::string_view(value->as_string());
}

std::expected<void, CommandError> require_login(CliClient& client, const VelkConfig& config) {
  // Whatever `load_login` reports is discarded in favour of the fixed hint.
  if (!client.load_login(config))
    return std::unexpected(
        CommandError("No login found. Login to use this command with 'velk login'"));
  return {};
}

std::expected<void, CommandError> require_logged_out(CliClient& client, const VelkConfig& config) {
  if (client.load_login(config))
    return std::unexpected(
        CommandError("Already logged in. Please logout first with 'velk logout'"));
  return {};
}

}  // namespace velk
