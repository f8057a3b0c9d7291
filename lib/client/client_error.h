#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "client/http.h"
#include "client/http_error.h"
#include "client/url.h"
#include "decode/decode_error.h"
#include "plugins/plugin_dispatch_error.h"
#include "util/error.h"
#include "util/file_error.h"
#include "util/walk_error.h"

namespace velk {

/// The one error of the course-service client. It owns everything it shows
/// and may outlive the client. URLs appear in messages without their user
/// information. `SystemTime`, `WalkDir`, `FileError` and `Plugin` are
/// transparent: they show the wrapped error's message and hand on its cause.
class SkelvoClientError final : public Error {
 public:
  enum class Kind {
    HttpError,
    ConnectionError,
    Token,
    UrlParse,
    HttpWriteResponse,
    HttpReadResponse,
    HttpJsonResponse,
    AlreadyAuthenticated,
    NotAuthenticated,
    SystemTime,
    WalkDir,
    FileError,
    Plugin,
  };

  /// A reply outside 200..299; `error` is the message made from its body.
  static SkelvoClientError http_error(Url url, std::uint16_t status, std::string error,
                                      bool obsolete_client);
  static SkelvoClientError connection_error(HttpMethod method, Url url, HttpClientError error);
  /// The OAuth2 token request's error (a `TokenRequestError`), boxed.
  static SkelvoClientError token(BoxedError error);
  static SkelvoClientError url_parse(std::string text, UrlParseError error);
  static SkelvoClientError http_write_response(HttpClientError error);
  static SkelvoClientError http_read_response(HttpClientError error);
  static SkelvoClientError http_json_response(Url url, DecodeError error);
  static SkelvoClientError already_authenticated();
  static SkelvoClientError not_authenticated();
  /// A system-clock error, shown transparently.
  static SkelvoClientError system_time(BoxedError error);
  static SkelvoClientError walk_dir(WalkError error);
  static SkelvoClientError file_error(velk::FileError error);
  /// The plugin layer's dispatch error, shown transparently.
  static SkelvoClientError plugin(PluginDispatchError error);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The request URL of `HttpError`, `ConnectionError` and `HttpJsonResponse`.
  [[nodiscard]] const std::optional<Url>& url() const { return url_; }
  [[nodiscard]] std::uint16_t status() const { return status_; }
  /// The message of `HttpError`, or the text of `UrlParse`.
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] bool obsolete_client() const { return obsolete_client_; }
  [[nodiscard]] HttpMethod method() const { return method_; }
  [[nodiscard]] const HttpClientError* http_client_error() const {
    return std::get_if<HttpClientError>(&payload_);
  }
  [[nodiscard]] const DecodeError* decode_error() const {
    return std::get_if<DecodeError>(&payload_);
  }
  [[nodiscard]] const UrlParseError* url_parse_error() const {
    return std::get_if<UrlParseError>(&payload_);
  }
  [[nodiscard]] const PluginDispatchError* plugin_error() const {
    return std::get_if<PluginDispatchError>(&payload_);
  }
  /// The wrapped error of `Token`, `SystemTime`, `WalkDir`, `FileError` and `Plugin`.
  [[nodiscard]] const Error* wrapped() const;

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, HttpClientError, UrlParseError, DecodeError,
                               WalkError, velk::FileError, PluginDispatchError, BoxedError>;

  SkelvoClientError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  std::optional<Url> url_;
  std::uint16_t status_ = 0;
  std::string text_;
  bool obsolete_client_ = false;
  HttpMethod method_ = HttpMethod::Get;
};

}  // namespace velk
