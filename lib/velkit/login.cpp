/*
 * Builds the service client the library hands out, either carrying the token of the stored login
 * or logged in afresh with a password. create_client_with_credentials makes the client, loads the
 * stored credentials and sets their token before returning both together; login_with_password
 * forwards to the client's own authentication and wraps its failure.
 */
#include "velkit/login.h"

#include "util/log.h"

namespace velk {

std::expected<std::pair<SkelvoClient, std::optional<StoredCredentials>>, FacadeError>
create_client_with_credentials(Url root_url, std::string_view client_name,
                               std::string_view client_version) {
  SkelvoClient client = SkelvoClient::client_new(std::move(root_url), std::string(client_name),
                                                 std::string(client_version));
  // A load failure is an error here, while an absent login is an empty optional that leaves the
  // client without a token.
  auto stored = load_credentials(client_name);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // Before the client is handed out: setting a token needs its only handle.
  if (*stored) client.set_token(credentials_token(**stored));
  return std::pair{std::move(client), std::move(*stored)};
}

std::expected<LoginToken, FacadeError> login_with_password(SkelvoClient& client,
                                                           std::string_view client_name,
                                                           std::string username,
                                                           std::string password) {
  log(LogLevel::Debug, "velkit", "logging in with password");
  auto token = client.authenticate(client_name, std::move(username), std::move(password));
  // Every authentication failure, whatever its cause, is wrapped as a SkelvoClient facade error.
  if (!token) return std::unexpected(FacadeError::skelvo_client(std::move(token.error())));
  return std::move(*token);
}

}  // namespace velk
