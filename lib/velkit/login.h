#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/login_token.h"
#include "client/skelvo_client.h"
#include "client/url.h"
#include "velkit/credentials.h"
#include "velkit/facade_error.h"

// The service client as the library hands it out: made with the login that
// "credentials.json" holds, or logged in anew with a password.

namespace velk {

/// A client of the server at `root_url` holding the stored login's token, if
/// any, together with that login. A load error (a damaged file, deleted by
/// the load) is returned and the client dropped.
std::expected<std::pair<SkelvoClient, std::optional<StoredCredentials>>, FacadeError>
create_client_with_credentials(Url root_url, std::string_view client_name,
                               std::string_view client_version);

/// Logs the client in with the password grant; the client keeps the token.
/// Nothing is written to disk (`save_credentials` does that). Every failure,
/// `AlreadyAuthenticated` among them, is `SkelvoClient`. Needs the client's
/// only handle.
std::expected<LoginToken, FacadeError> login_with_password(SkelvoClient& client,
                                                           std::string_view client_name,
                                                           std::string username,
                                                           std::string password);

}  // namespace velk
