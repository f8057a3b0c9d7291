/*
 * Performs the OAuth2 resource-owner password grant over HTTP and classifies its failures.
 * `request_password_token` encodes the client's id and secret as an HTTP Basic header, posts the
 * form and reads the body under a 1 MiB cap. A non-200 status is decoded as the RFC error reply; a
 * 200 is checked for a JSON content type and decoded as a LoginToken. `TokenRequestError` carries
 * its kind plus the HTTP or decode error as cause, the server's reply or a free detail text.
 */
#include "client/oauth2_password_grant.h"

#include <fmt/format.h>

#include <array>

#include "decode/json.h"
#include "decode/record.h"
#include "util/text.h"

namespace velk {

namespace {

// Token and error replies are small; this stops a reply without end.
constexpr std::size_t kMaxReply = 1 << 20;

// Decoding shape of the error reply; its three fields are moved one by one into
// `TokenRequestError::ErrorReply`.
struct ErrorReplyRecord {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;

  static const RecordDesc& describe() {
    static const RecordDesc desc(
        "ErrorResponse", {
                             field<&ErrorReplyRecord::error>("error"),
                             field<&ErrorReplyRecord::error_description>("error_description"),
                             field<&ErrorReplyRecord::error_uri>("error_uri"),
                         });
    return desc;
  }
};

// Base64 with padding, 3 input bytes to 4 characters. For "ab" (two left over) v is 0x616200,
// giving "YWI" then "="; a lone "a" yields two characters from v and "==". The reserve is
// ceil(n/3)*4.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// ASCII case-insensitive prefix check on the first 16 characters only, so "Application/JSON;
// charset=utf-8" passes and anything shorter than "application/json" fails.
bool starts_with_json_type(std::string_view value) {
  constexpr std::string_view kJson = "application/json";
  if (value.size() < kJson.size()) return false;
  for (std::size_t i = 0; i < kJson.size(); ++i) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJson[i]) return false;
  }
  return true;
}

}  // namespace

// The cause stays empty; the reply is stored apart, so `message()` stays the fixed text while
// `debug()` can show the reply.
TokenRequestError TokenRequestError::server_response(ErrorReply reply) {
  TokenRequestError e(Kind::ServerResponse, {});
  e.reply_ = std::move(reply);
  return e;
}

TokenRequestError TokenRequestError::other(std::string detail) {
  TokenRequestError e(Kind::Other, {});
  e.detail_ = std::move(detail);
  return e;
}

std::string TokenRequestError::message() const {
  switch (kind_) {
    case Kind::Request:
      return "Request failed";
    case Kind::ServerResponse:
      return "Server returned error response";
    case Kind::Parse:
      return "Failed to parse server response";
    case Kind::Other:
      return "Other error: " + detail_;
  }
  return {};
}

// Only the Request and Parse kinds are built with a cause; ServerResponse and Other return null.
const Error* TokenRequestError::source() const {
  if (const auto* http = std::get_if<HttpClientError>(&cause_)) return http;
  if (const auto* json = std::get_if<DecodeError>(&cause_)) return json;
  return nullptr;
}

// Each branch relies on the factories pairing the kind with its cause alternative or reply; a
// mismatch would make `std::get` throw.
std::string TokenRequestError::debug() const {
  switch (kind_) {
    case Kind::Request:
      return fmt::format("Request({})", std::get<HttpClientError>(cause_).debug());
    case Kind::ServerResponse: {
      const auto opt = [](const std::optional<std::string>& s) {
        return s ? fmt::format("Some({})", debug_quote(*s)) : std::string("None");
      };
      return fmt::format("ServerResponse {{ error: {}, error_description: {}, error_uri: {} }}",
                         debug_quote(reply_->error), opt(reply_->error_description),
                         opt(reply_->error_uri));
    }
    case Kind::Parse:
      return fmt::format("Parse({})", std::get<DecodeError>(cause_).debug());
    case Kind::Other:
      return fmt::format("Other({})", debug_quote(detail_));
  }
  return {};
}

std::expected<LoginToken, TokenRequestError> request_password_token(HttpClient& http,
                                                                    PasswordGrant grant) {
  // RFC 6749, section 2.3.1: id and secret are form-encoded before Base64.
  const std::string basic =
      base64(form_urlencode(grant.client_id) + ":" + form_urlencode(grant.client_secret));
  // No scope pair is sent. The username and password are moved into the form, so `grant` no longer
  // holds them afterwards.
  const std::array<QueryPair, 3> form = {{{"grant_type", "password"},
                                          {"username", std::move(grant.username)},
                                          {"password", std::move(grant.password)}}};
  HttpRequest request = http.request(HttpMethod::Post, grant.token_url);
  // With redirects off, a 3xx reply reaches the status check below as a non-200 error instead of
  // the form being posted again elsewhere.
  request.header("Accept", "application/json")
      .header("Authorization", "Basic " + basic)
      .form(form)
      .follow_redirects(false);
  auto response = request.send();
  if (!response) return std::unexpected(TokenRequestError::request(std::move(response.error())));
  const std::uint16_t status = response->status();
  // Copied into an owned string before the body is read.
  const std::optional<std::string> content_type =
      response->header("Content-Type").transform([](std::string_view v) { return std::string(v); });
  // Read whole, up to `kMaxReply` bytes; failing to read is reported as a Request error, like a
  // failed send.
  auto body = response->read_to_end(kMaxReply);
  if (!body) return std::unexpected(TokenRequestError::request(std::move(body.error())));

  // Any status but exactly 200 is treated as an error reply, other 2xx included. An empty body
  // gives Other; a body that does not decode as an error object gives Parse.
  if (status != 200) {
    if (body->empty())
      return std::unexpected(TokenRequestError::other("Server returned empty error response"));
    auto reply = decode_json<ErrorReplyRecord>(*body, JsonOptions{.require_end = true});
    if (!reply) return std::unexpected(TokenRequestError::parse(std::move(reply.error())));
    return std::unexpected(TokenRequestError::server_response({std::move(reply->error),
                                                               std::move(reply->error_description),
                                                               std::move(reply->error_uri)}));
  }
  // A missing Content-Type is accepted; only a present, non-JSON one fails, with the header shown
  // quoted in the detail.
  if (content_type && !starts_with_json_type(*content_type))
    return std::unexpected(TokenRequestError::other(
        fmt::format("Unexpected response Content-Type: {}, should be `application/json`",
                    debug_quote(utf8_lossy(*content_type)))));
  // Checked after the content type, so an empty JSON reply gets this message, not a Parse error.
  if (body->empty())
    return std::unexpected(TokenRequestError::other("Server returned empty response body"));
  auto token = decode_json<LoginToken>(*body, JsonOptions{.require_end = true});
  if (!token) return std::unexpected(TokenRequestError::parse(std::move(token.error())));
  return std::move(*token);
}

}  // namespace velk
