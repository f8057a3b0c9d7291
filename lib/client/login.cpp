/*
 * Fetches the calling application's OAuth2 credentials from the service and uses them for a
 * password-grant login, storing the resulting token in the client's shared state. `authenticate`
 * first refuses when a token is already held, then builds the token URL from the root and asks
 * `get_credentials`. It hands the credentials, URL and user's login to `request_password_token`,
 * and writes the token into the state only after the grant succeeds.
 */
#include "client/login.h"

#include <fmt/format.h>

#include "client/oauth2_password_grant.h"
#include "client/skelvo_client.h"
#include "client/skelvo_client_state.h"
#include "util/invariant.h"
#include "util/log.h"

namespace velk {

namespace {
constexpr std::string_view kClientTarget = "velk_skelvo_client::client";
}  // namespace

const RecordDesc& Credentials::describe() {
  static const RecordDesc desc("Credentials",
                               {
                                   field<&Credentials::application_id>("application_id"),
                                   field<&Credentials::secret>("secret"),
                               });
  return desc;
}

std::expected<Credentials, SkelvoClientError> SkelvoClient::get_credentials(
    std::string_view client_name) const {
  auto url = join_url(fmt::format("/api/v8/application/{}/credentials", client_name));
  if (!url) return std::unexpected(std::move(url.error()));
  return get_json<Credentials>(*url);
}

std::expected<LoginToken, SkelvoClientError> SkelvoClient::authenticate(
    std::string_view client_name, std::string username, std::string password) {
  if (state_->token) return std::unexpected(SkelvoClientError::already_authenticated());
  // The token endpoint is joined to the root directly rather than through `join_url`, so a failure
  // reports the root's display text with "/oauth/token" appended, not the bare path.
  auto token_url = state_->root_url.join("/oauth/token");
  if (!token_url)
    return std::unexpected(SkelvoClientError::url_parse(state_->root_url.display() + "/oauth/token",
                                                        token_url.error()));

  auto credentials = get_credentials(client_name);
  if (!credentials) return std::unexpected(std::move(credentials.error()));

  log(LogLevel::Debug, kClientTarget, "authenticating at {}", token_url->display());
  auto token = request_password_token(
      *state_->http,
      PasswordGrant{std::move(credentials->application_id), std::move(credentials->secret),
                    std::move(*token_url), std::move(username), std::move(password)});
  if (!token) return std::unexpected(SkelvoClientError::token(box_error(std::move(token.error()))));

  // Checked only after both network calls have succeeded. The shared state is written only while
  // no copy shares it, since copies may be reading it on other threads; otherwise the program
  // stops instead of returning an error.
  if (state_.use_count() != 1) invariant_failed("called when multiple clones exist");
  state_->token = *token;
  log(LogLevel::Debug, kClientTarget, "authenticated");
  return std::move(*token);
}

}  // namespace velk
