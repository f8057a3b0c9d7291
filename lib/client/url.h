#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace velk {

/// Why a text is no URL. The kinds follow the failures of the URL standard's
/// parser, as far as the service client can meet them.
class UrlParseError final : public Error {
 public:
  enum class Kind {
    RelativeUrlWithoutBase,  ///< no scheme and nothing to resolve against
    InvalidScheme,
    MissingAuthority,  ///< a scheme not followed by "//host"
    EmptyHost,
    InvalidDomainCharacter,
    IdnaError,
    InvalidIpv4Address,  ///< an http or https host that ends in a number but is no address
    InvalidIpv6Address,
    InvalidPort,
    InvalidUserInfo,
    InvalidPath,
    InvalidQuery,
    InvalidFragment,
    Malformed,          ///< anything else the parser refuses, such as an overlong text
    ParserUnavailable,  ///< libcurl, which parses, could not be loaded
  };

  explicit UrlParseError(Kind kind) : kind_(kind) {}
  /// `ParserUnavailable`; the message is `reason`, which names the library.
  static UrlParseError parser_unavailable(std::string reason);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// A lower-case description such as "invalid port number".
  [[nodiscard]] std::string message() const override;
  /// The kind's name, such as "InvalidPort".
  [[nodiscard]] std::string debug() const override;

  friend bool operator==(const UrlParseError& a, const UrlParseError& b) {
    return a.kind_ == b.kind_ && a.reason_ == b.reason_;
  }

 private:
  Kind kind_;
  std::string reason_;
};

class Url;

namespace detail {
/// `Url::parse` without its shortcut for plain http and https URLs, which
/// spares a program that only reads its configured address loading
/// libcurl: every text goes through libcurl. Tests hold the two together.
std::expected<Url, UrlParseError> parse_url_through_curl(std::string_view text);
}  // namespace detail

/// A name and a value of a query or of a form body.
using QueryPair = std::pair<std::string, std::string>;

/// A parsed absolute URL in its normalised text: scheme and host in lower
/// case, an IP address in the one spelling that reads the same again
/// ("127.1" is "127.0.0.1", "[0::1]" is "[::1]"), no default port, dot
/// segments resolved, and the characters that the URL standard
/// percent-encodes in a path, query or fragment encoded. Parsing the text
/// of a parsed URL gives that URL again.
/// Parsing and resolving are libcurl's URL API, loaded at first need; the
/// standard's preprocessing, percent-encoding and address hosts that it
/// lacks are ours, and so is the parsing of plain addresses (http or https,
/// a host name or an address in its normal form, a port, a path without
/// dot segments or escapes), whose normal form is plain.
class Url {
 public:
  /// Parses an absolute URL. Surrounding blanks and control characters are
  /// trimmed, and tabs and line breaks inside are dropped, as browsers do.
  /// Fails with `ParserUnavailable` if libcurl is needed and cannot be loaded.
  static std::expected<Url, UrlParseError> parse(std::string_view text);

  /// Resolves a reference against this URL: "/api/v8/org.json" keeps the
  /// scheme, user information, host and port and replaces path, query and
  /// fragment; an absolute URL stands on its own.
  [[nodiscard]] std::expected<Url, UrlParseError> join(std::string_view reference) const;

  /// This URL with the pairs form-encoded after its query (joined to an
  /// existing one with "&"); the fragment stays last.
  [[nodiscard]] Url with_query_pairs(std::span<const QueryPair> pairs) const;

  /// The whole text, user information included: what a request is sent to.
  [[nodiscard]] const std::string& as_str() const { return text_; }
  /// The text without user name and password: the form for messages and log
  /// lines, which must never show credentials.
  [[nodiscard]] const std::string& display() const { return display_; }

  [[nodiscard]] const std::string& scheme() const { return scheme_; }
  /// Lower case; an IPv6 address in brackets.
  [[nodiscard]] const std::string& host() const { return host_; }
  /// The port, or the scheme's default one (80 for http, 443 for https).
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const { return port_; }
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::optional<std::string>& query() const { return query_; }
  [[nodiscard]] bool has_user_info() const { return has_user_info_; }
  /// "{scheme}://{host}:{port}": where a request goes, without the path.
  [[nodiscard]] std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

 private:
  friend std::expected<Url, UrlParseError> detail::parse_url_through_curl(std::string_view text);
  // Both take the preprocessed text.
  static std::optional<Url> parse_plain(std::string_view input);
  static std::expected<Url, UrlParseError> parse_through_curl(std::string input);

  Url() = default;

  std::string text_;
  std::string display_;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  bool has_user_info_ = false;
};

/// Whether a request to `target` may carry the login token issued for the
/// service at `root`: same host and port, or the https form of an http root
/// on the same host (an upgrade; never the other way round).
[[nodiscard]] bool same_service_origin(const Url& root, const Url& target);

/// The application/x-www-form-urlencoded form of a text: space as "+",
/// ASCII letters, digits and "*-._" as they are, every other byte "%XX".
[[nodiscard]] std::string form_urlencode(std::string_view text);

/// Pairs as a form body or query: "name=value" form-encoded, joined with "&".
[[nodiscard]] std::string form_urlencode_pairs(std::span<const QueryPair> pairs);

/// Every byte but ASCII letters and digits as "%XX" (upper-case hex), so
/// that a text can never add a path segment or a query.
[[nodiscard]] std::string percent_encode_alnum(std::string_view text);

}  // namespace velk
