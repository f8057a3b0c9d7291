#pragma once

#include <expected>
#include <optional>
#include <string>

#include "client/http.h"
#include "client/http_error.h"
#include "client/login_token.h"
#include "client/url.h"
#include "decode/decode_error.h"
#include "util/error.h"

namespace velk {

/// The failure of an OAuth2 token request. The server's error reply is kept
/// for the debug form only; the message is one of four fixed texts.
class TokenRequestError final : public Error {
 public:
  enum class Kind {
    Request,         ///< "Request failed": sending or reading; the HTTP error is the cause
    ServerResponse,  ///< "Server returned error response"
    Parse,           ///< "Failed to parse server response"; the JSON error is the cause
    Other,           ///< "Other error: {detail}"
  };

  /// The OAuth2 error reply of RFC 6749, section 5.2.
  struct ErrorReply {
    std::string error;
    std::optional<std::string> error_description;
    std::optional<std::string> error_uri;
  };

  static TokenRequestError request(HttpClientError error) {
    return TokenRequestError(Kind::Request, std::move(error));
  }
  static TokenRequestError server_response(ErrorReply reply);
  static TokenRequestError parse(DecodeError error) {
    return TokenRequestError(Kind::Parse, std::move(error));
  }
  static TokenRequestError other(std::string detail);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::optional<ErrorReply>& error_reply() const { return reply_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Cause = std::variant<std::monostate, HttpClientError, DecodeError>;
  TokenRequestError(Kind kind, Cause cause) : kind_(kind), cause_(std::move(cause)) {}

  Kind kind_;
  Cause cause_;
  std::optional<ErrorReply> reply_;
  std::string detail_;
};

/// What the resource-owner password grant (RFC 6749, section 4.3) is given.
struct PasswordGrant {
  std::string client_id;
  std::string client_secret;
  Url token_url;
  std::string username;
  std::string password;
};

/// POSTs the grant to the token URL (client authenticated by HTTP Basic
/// over the form-encoded id and secret, no scope, no redirects followed) and
/// reads the token reply. Logs nothing.
[[nodiscard]] std::expected<LoginToken, TokenRequestError> request_password_token(
    HttpClient& http, PasswordGrant grant);

}  // namespace velk
