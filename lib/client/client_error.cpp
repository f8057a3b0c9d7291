/*
 * Builds, renders and chains the client's single error type. Each factory sets the kind, stores
 * any wrapped error in the payload variant and fills only the side fields that kind uses: URL,
 * status, text, method or the obsolete flag. message() renders user-facing text from those fields,
 * source() hands on the cause for error chains, and debug() gives a structured dump shaped per
 * kind. The three switches must stay in step with the factories, because each std::get assumes the
 * payload alternative that its factory stored.
 */
#include "client/client_error.h"

#include <fmt/format.h>

namespace velk {

namespace {

// Maps each kind to its enumerator name for debug output; "?" is reached only for a value outside
// the enumeration.
std::string_view kind_name(SkelvoClientError::Kind kind) {
  using K = SkelvoClientError::Kind;
  switch (kind) {
    case K::HttpError:
      return "HttpError";
    case K::ConnectionError:
      return "ConnectionError";
    case K::Token:
      return "Token";
    case K::UrlParse:
      return "UrlParse";
    case K::HttpWriteResponse:
      return "HttpWriteResponse";
    case K::HttpReadResponse:
      return "HttpReadResponse";
    case K::HttpJsonResponse:
      return "HttpJsonResponse";
    case K::AlreadyAuthenticated:
      return "AlreadyAuthenticated";
    case K::NotAuthenticated:
      return "NotAuthenticated";
    case K::SystemTime:
      return "SystemTime";
    case K::WalkDir:
      return "WalkDir";
    case K::FileError:
      return "FileError";
    case K::Plugin:
      return "Plugin";
  }
  return "?";
}

// An absent URL prints as "None"; a present one prints as its displayed form, quoted.
std::string url_debug(const std::optional<Url>& url) {
  return url ? debug_quote(url->display()) : "None";
}

}  // namespace

SkelvoClientError SkelvoClientError::http_error(Url url, std::uint16_t status, std::string error,
                                                bool obsolete_client) {
  // HttpError carries no wrapped error, so source() gives null for it and debug() lists its fields
  // instead of a payload.
  SkelvoClientError e(Kind::HttpError, {});
  e.url_ = std::move(url);
  e.status_ = status;
  e.text_ = std::move(error);
  e.obsolete_client_ = obsolete_client;
  return e;
}

SkelvoClientError SkelvoClientError::connection_error(HttpMethod method, Url url,
                                                      HttpClientError error) {
  SkelvoClientError e(Kind::ConnectionError, std::move(error));
  e.method_ = method;
  e.url_ = std::move(url);
  return e;
}

SkelvoClientError SkelvoClientError::token(BoxedError error) {
  return {Kind::Token, std::move(error)};
}

// The unparsed text is kept so that the message can show what failed to parse.
SkelvoClientError SkelvoClientError::url_parse(std::string text, UrlParseError error) {
  SkelvoClientError e(Kind::UrlParse, error);
  e.text_ = std::move(text);
  return e;
}

SkelvoClientError SkelvoClientError::http_write_response(HttpClientError error) {
  return {Kind::HttpWriteResponse, std::move(error)};
}

SkelvoClientError SkelvoClientError::http_read_response(HttpClientError error) {
  return {Kind::HttpReadResponse, std::move(error)};
}

SkelvoClientError SkelvoClientError::http_json_response(Url url, DecodeError error) {
  SkelvoClientError e(Kind::HttpJsonResponse, std::move(error));
  e.url_ = std::move(url);
  return e;
}

SkelvoClientError SkelvoClientError::already_authenticated() {
  return {Kind::AlreadyAuthenticated, {}};
}
SkelvoClientError SkelvoClientError::not_authenticated() { return {Kind::NotAuthenticated, {}}; }
SkelvoClientError SkelvoClientError::system_time(BoxedError error) {
  return {Kind::SystemTime, std::move(error)};
}
SkelvoClientError SkelvoClientError::walk_dir(WalkError error) {
  return {Kind::WalkDir, std::move(error)};
}
SkelvoClientError SkelvoClientError::file_error(velk::FileError error) {
  return {Kind::FileError, std::move(error)};
}
SkelvoClientError SkelvoClientError::plugin(PluginDispatchError error) {
  return {Kind::Plugin, std::move(error)};
}

// Only the boxed payload and the three transparent wrappers count here; HTTP, URL-parse and decode
// payloads are reached through their own accessors and give null.
const Error* SkelvoClientError::wrapped() const {
  if (const auto* boxed = std::get_if<BoxedError>(&payload_)) return boxed->get();
  if (const auto* walk = std::get_if<WalkError>(&payload_)) return walk;
  if (const auto* file = std::get_if<velk::FileError>(&payload_)) return file;
  if (const auto* plugin = std::get_if<PluginDispatchError>(&payload_)) return plugin;
  return nullptr;
}

std::string SkelvoClientError::message() const {
  using K = Kind;
  switch (kind_) {
    case K::HttpError:
      // Dereferencing url_ relies on http_error always setting it; the same holds for
      // ConnectionError and HttpJsonResponse below.
      return fmt::format("HTTP error {} for {}: {}. Obsolete client: {}", status_text(status_),
                         url_->display(), text_, obsolete_client_);
    case K::ConnectionError:
      return fmt::format("Connection error trying to {} {}", method_name(method_), url_->display());
    case K::Token:
      return "OAuth2 password exchange error";
    case K::UrlParse:
      return fmt::format("Failed to parse as URL: {}", text_);
    case K::HttpWriteResponse:
      return "Failed to write response";
    case K::HttpReadResponse:
      return "Failed to read response";
    case K::HttpJsonResponse:
      return fmt::format("Failed to deserialize response from {} as JSON", url_->display());
    case K::AlreadyAuthenticated:
      return "Already authenticated";
    case K::NotAuthenticated:
      return "Authentication required";
    // Transparent kinds show the wrapped error's own message instead of text of their own.
    case K::SystemTime:
      return transparent_message(std::get<BoxedError>(payload_));
    case K::Plugin:
      return std::get<PluginDispatchError>(payload_).message();
    case K::WalkDir:
      return std::get<WalkError>(payload_).message();
    case K::FileError:
      return std::get<velk::FileError>(payload_).message();
  }
  return {};
}

const Error* SkelvoClientError::source() const {
  using K = Kind;
  switch (kind_) {
    case K::HttpError:
    case K::AlreadyAuthenticated:
    case K::NotAuthenticated:
      return nullptr;
    // Transparent kinds skip the wrapped error and hand on its cause, since message() already
    // showed its text; Token instead returns the wrapped error, because its own message is fixed
    // text.
    case K::SystemTime:
      return transparent_source(std::get<BoxedError>(payload_));
    case K::Plugin:
      return std::get<PluginDispatchError>(payload_).source();
    case K::WalkDir:
      return std::get<WalkError>(payload_).source();
    case K::FileError:
      return std::get<velk::FileError>(payload_).source();
    case K::Token:
      return std::get<BoxedError>(payload_).get();
    case K::ConnectionError:
    case K::HttpWriteResponse:
    case K::HttpReadResponse:
      // These kinds expose the stored client error by address, so the pointer lives only as long
      // as this error object.
      return &std::get<HttpClientError>(payload_);
    case K::UrlParse:
      return &std::get<UrlParseError>(payload_);
    case K::HttpJsonResponse:
      return &std::get<DecodeError>(payload_);
  }
  return nullptr;
}

// For example, HttpError renders as `HttpError { url: "...", status: 404, error: "...",
// obsolete_client: false }`, while Token renders as `Token(...)` with the boxed error's debug
// text, or "None" for an empty box.
std::string SkelvoClientError::debug() const {
  using K = Kind;
  const std::string_view name = kind_name(kind_);
  const auto payload_debug = [this]() -> std::string {
    return std::visit(
        [](const auto& p) -> std::string {
          using P = std::decay_t<decltype(p)>;
          // The empty payload gives empty text; HttpError, AlreadyAuthenticated and
          // NotAuthenticated, the kinds built with it, are all formatted below without calling
          // this.
          if constexpr (std::is_same_v<P, std::monostate>) {
            return {};
          } else if constexpr (std::is_same_v<P, BoxedError>) {
            return p ? p->debug() : std::string("None");
          } else {
            return p.debug();
          }
        },
        payload_);
  };
  switch (kind_) {
    case K::HttpError:
      return fmt::format("{} {{ url: {}, status: {}, error: {}, obsolete_client: {} }}", name,
                         url_debug(url_), status_, debug_quote(text_), obsolete_client_);
    case K::ConnectionError:
      return fmt::format("{}({}, {}, {})", name, method_name(method_), url_debug(url_),
                         payload_debug());
    case K::UrlParse:
      return fmt::format("{}({}, {})", name, debug_quote(text_), payload_debug());
    case K::HttpJsonResponse:
      return fmt::format("{}({}, {})", name, url_debug(url_), payload_debug());
    case K::AlreadyAuthenticated:
    case K::NotAuthenticated:
      return std::string(name);
    // Token, the two response kinds and the transparent kinds all hold a payload, shown in
    // parentheses.
    default:
      return fmt::format("{}({})", name, payload_debug());
  }
}

}  // namespace velk
