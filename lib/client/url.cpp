#include "client/url.h"

#include <curl/curl.h>

#include <memory>

#include "client/curl_api.h"
#include "client/url_host.h"

namespace velk {

namespace {

using detail::loaded_curl_api;

struct CurlUrlFree {
  void operator()(CURLU* u) const { loaded_curl_api().url_cleanup(u); }
};
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlFree>;

struct CurlFree {
  void operator()(char* p) const { loaded_curl_api().free(p); }
};

UrlParseError::Kind kind_of(CURLUcode code) {
  using K = UrlParseError::Kind;
  switch (code) {
    case CURLUE_BAD_SCHEME:
    case CURLUE_UNSUPPORTED_SCHEME:
      return K::InvalidScheme;
    case CURLUE_BAD_SLASHES:
    case CURLUE_NO_SCHEME:
      return K::MissingAuthority;
    case CURLUE_NO_HOST:
      return K::EmptyHost;
    case CURLUE_BAD_HOSTNAME:
      return K::InvalidDomainCharacter;
    case CURLUE_LACKS_IDN:
      return K::IdnaError;
    case CURLUE_BAD_IPV6:
    case CURLUE_NO_ZONEID:
      return K::InvalidIpv6Address;
    case CURLUE_BAD_PORT_NUMBER:
      return K::InvalidPort;
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
    case CURLUE_USER_NOT_ALLOWED:
      return K::InvalidUserInfo;
    case CURLUE_BAD_PATH:
      return K::InvalidPath;
    case CURLUE_BAD_QUERY:
      return K::InvalidQuery;
    case CURLUE_BAD_FRAGMENT:
      return K::InvalidFragment;
    default:
      return K::Malformed;
  }
}

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

void append_percent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The bytes that the URL standard percent-encodes in each component (its
// path, special-query and fragment percent-encode sets); libcurl would
// refuse some of them and pass the others on raw.
bool encoded_in_path(unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`' ||
         c == '{' || c == '}';
}
bool encoded_in_query(unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '\'';
}
bool encoded_in_fragment(unsigned char c) {
  return c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

// Length of a leading "scheme:" (without the colon), or 0.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(static_cast<unsigned char>(text[0]))) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == ':') return i;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool is_special(std::string_view scheme) {
  auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string l = lower(scheme);
  return l == "http" || l == "https";
}

// A host as libcurl hands it back (percent-decoded) must hold none of the
// characters that the URL standard forbids in a domain.
bool valid_host(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) return true;  // libcurl checked the address
  for (char ch : host) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F ||
        std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos)
      return false;
  }
  return true;
}

// The URL standard's preprocessing (trim C0 controls and spaces, drop tabs
// and line breaks) and the percent-encoding of path, query and fragment.
// The authority is left to libcurl, which checks it.
std::string preprocess(std::string_view text) {
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  std::string in;
  in.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') in += c;

  std::size_t pos = 0;
  std::string out;
  const std::size_t s = scheme_length(in);
  const bool special = s > 0 && is_special(std::string_view(in).substr(0, s));
  if (special) {
    // "http:host", "http:/host" and "http:\\host" all mean "http://host".
    pos = s + 1;
    while (pos < in.size() && (in[pos] == '/' || in[pos] == '\\')) ++pos;
    out = in.substr(0, s) + "://";
    std::size_t start = pos;
    while (pos < in.size() && in[pos] != '/' && in[pos] != '\\' && in[pos] != '?' && in[pos] != '#')
      ++pos;
    out += in.substr(start, pos - start);
  } else {
    if (s > 0) pos = s + 1;
    if (in.compare(pos, 2, "//") == 0) {
      pos += 2;
      while (pos < in.size() && in[pos] != '/' && in[pos] != '?' && in[pos] != '#') ++pos;
    }
    out = in.substr(0, pos);
  }
  enum class Part { Path, Query, Fragment } part = Part::Path;
  for (; pos < in.size(); ++pos) {
    auto c = static_cast<unsigned char>(in[pos]);
    if (part == Part::Path && c == '\\' && (special || s == 0)) {
      c = '/';  // a backslash is a slash in the paths of http and https
    } else if (part == Part::Path && c == '?') {
      part = Part::Query;
    } else if (part != Part::Fragment && c == '#') {
      part = Part::Fragment;
    } else {
      bool encode = part == Part::Path    ? encoded_in_path(c)
                    : part == Part::Query ? encoded_in_query(c)
                                          : encoded_in_fragment(c);
      if (encode) {
        append_percent(out, c);
        continue;
      }
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (loaded_curl_api().url_get(u, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

constexpr unsigned kSetFlags = CURLU_NON_SUPPORT_SCHEME;
constexpr unsigned kGetFlags = CURLU_NO_DEFAULT_PORT;

// A host name that libcurl keeps as it is, apart from the lower case:
// letters, digits and hyphens in dot-separated labels ("xn--" labels are
// punycode and stay with libcurl). One that ends in a number is an IPv4
// address, which `normal_host` then writes in its normal form.
bool plain_host(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    std::string_view label = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.size() >= 4 && ascii_lower(std::string(label.substr(0, 4))) == "xn--") return false;
    for (char ch : label) {
      auto c = static_cast<unsigned char>(ch);
      if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// A bracketed IPv6 address already in its normal form, which libcurl
// would keep as it is.
bool plain_ipv6_host(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inner = host.substr(1, host.size() - 2);
  auto address = detail::parse_ipv6(inner);
  return address && detail::serialize_ipv6(*address) == inner;
}

// The host (lower case, percent-decoded) in the one form that parses to
// itself: an IPv4 address in any of its spellings as four decimal numbers,
// an IPv6 address in its shortest lower-case form. Both parsers go through
// here, so that addresses compare by what they are. An http or https host
// that ends in a number but is no address is refused, as the URL standard
// does; another scheme keeps it as a name.
std::expected<std::string, UrlParseError::Kind> normal_host(std::string host, bool special) {
  if (host.starts_with('[')) {
    auto address = host.ends_with(']')
                       ? detail::parse_ipv6(std::string_view(host).substr(1, host.size() - 2))
                       : std::nullopt;
    if (!address) return std::unexpected(UrlParseError::Kind::InvalidIpv6Address);
    std::string bracketed(1, '[');
    bracketed.append(detail::serialize_ipv6(*address)).push_back(']');
    return bracketed;
  }
  if (!detail::ends_in_a_number(host)) return host;
  if (auto address = detail::parse_ipv4(host)) return detail::serialize_ipv4(*address);
  if (special) return std::unexpected(UrlParseError::Kind::InvalidIpv4Address);
  return host;
}

// A path that libcurl keeps as it is: no escapes, no query or fragment, no
// dot segments to resolve, only characters that need no encoding.
bool plain_path(std::string_view path) {
  if (path.empty()) return true;
  if (path.front() != '/') return false;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (!is_alpha(c) && !is_digit(c) &&
        std::string_view("-._~!$&'()*+,;=:@/").find(ch) == std::string_view::npos)
      return false;
  }
  std::size_t start = 1;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// 1..65535 without leading zeros.
std::optional<std::uint16_t> plain_port(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  unsigned long n = 0;
  for (char ch : text) {
    if (!is_digit(static_cast<unsigned char>(ch))) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(ch - '0');
  }
  if (n > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

}  // namespace

UrlParseError UrlParseError::parser_unavailable(std::string reason) {
  UrlParseError error(Kind::ParserUnavailable);
  error.reason_ = std::move(reason);
  return error;
}

std::string UrlParseError::message() const {
  using K = Kind;
  switch (kind_) {
    case K::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case K::InvalidScheme:
      return "invalid scheme";
    case K::MissingAuthority:
      return "URL without \"//\" and a host after its scheme";
    case K::EmptyHost:
      return "empty host";
    case K::InvalidDomainCharacter:
      return "invalid domain character";
    case K::IdnaError:
      return "international domain names are not supported";
    case K::InvalidIpv4Address:
      return "invalid IPv4 address";
    case K::InvalidIpv6Address:
      return "invalid IPv6 address";
    case K::InvalidPort:
      return "invalid port number";
    case K::InvalidUserInfo:
      return "invalid user name or password";
    case K::InvalidPath:
      return "invalid path";
    case K::InvalidQuery:
      return "invalid query";
    case K::InvalidFragment:
      return "invalid fragment";
    case K::Malformed:
      return "malformed URL";
    case K::ParserUnavailable:
      return reason_;
  }
  return {};
}

std::string UrlParseError::debug() const {
  using K = Kind;
  switch (kind_) {
    case K::RelativeUrlWithoutBase:
      return "RelativeUrlWithoutBase";
    case K::InvalidScheme:
      return "InvalidScheme";
    case K::MissingAuthority:
      return "MissingAuthority";
    case K::EmptyHost:
      return "EmptyHost";
    case K::InvalidDomainCharacter:
      return "InvalidDomainCharacter";
    case K::IdnaError:
      return "IdnaError";
    case K::InvalidIpv4Address:
      return "InvalidIpv4Address";
    case K::InvalidIpv6Address:
      return "InvalidIpv6Address";
    case K::InvalidPort:
      return "InvalidPort";
    case K::InvalidUserInfo:
      return "InvalidUserInfo";
    case K::InvalidPath:
      return "InvalidPath";
    case K::InvalidQuery:
      return "InvalidQuery";
    case K::InvalidFragment:
      return "InvalidFragment";
    case K::Malformed:
      return "Malformed";
    case K::ParserUnavailable:
      return "ParserUnavailable";
  }
  return {};
}

std::expected<Url, UrlParseError> Url::parse(std::string_view text) {
  std::string input = preprocess(text);
  if (auto plain = parse_plain(input)) return std::move(*plain);
  return parse_through_curl(std::move(input));
}

std::expected<Url, UrlParseError> detail::parse_url_through_curl(std::string_view text) {
  return Url::parse_through_curl(preprocess(text));
}

std::optional<Url> Url::parse_plain(std::string_view input) {
  const std::size_t s = scheme_length(input);
  const std::string scheme = ascii_lower(std::string(input.substr(0, s)));
  const std::uint16_t default_port = scheme == "http" ? 80 : scheme == "https" ? 443 : 0;
  if (default_port == 0 || input.substr(s + 1, 2) != "//") return std::nullopt;
  std::string_view rest = input.substr(s + 3);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  std::string_view host = authority;
  std::string_view port_text;
  bool has_port = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    has_port = !after.empty();
    if (has_port) port_text = after.substr(1);
    if (!plain_ipv6_host(host)) return std::nullopt;
  } else {
    if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
    if (!plain_host(host)) return std::nullopt;
  }
  std::uint16_t port = default_port;
  if (has_port) {
    auto given = plain_port(port_text);
    if (!given) return std::nullopt;
    port = *given;
  }
  if (!plain_path(path)) return std::nullopt;
  // A name that is no address is refused by the same check on libcurl's side.
  auto normal = normal_host(ascii_lower(std::string(host)), true);
  if (!normal) return std::nullopt;

  Url url;
  url.scheme_ = scheme;
  url.host_ = std::move(*normal);
  url.port_ = port;
  url.path_ = path.empty() ? "/" : std::string(path);
  url.text_.append(scheme).append("://").append(url.host_);
  if (port != default_port) url.text_.append(":").append(std::to_string(port));
  url.text_.append(url.path_);
  url.display_ = url.text_;
  return url;
}

std::expected<Url, UrlParseError> Url::parse_through_curl(std::string input) {
  if (scheme_length(input) == 0)
    return std::unexpected(UrlParseError(UrlParseError::Kind::RelativeUrlWithoutBase));
  const auto& curl = detail::curl_api();
  if (!curl) return std::unexpected(UrlParseError::parser_unavailable(curl.error()));
  CurlUrlHandle u(curl->url());
  if (!u) return std::unexpected(UrlParseError(UrlParseError::Kind::Malformed));
  if (CURLUcode rc = curl->url_set(u.get(), CURLUPART_URL, input.c_str(), kSetFlags);
      rc != CURLUE_OK)
    return std::unexpected(UrlParseError(kind_of(rc)));

  auto host = get_part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(UrlParseError(UrlParseError::Kind::EmptyHost));
  for (unsigned char c : *host)
    if (c >= 0x80) return std::unexpected(UrlParseError(UrlParseError::Kind::IdnaError));
  if (!valid_host(*host))
    return std::unexpected(UrlParseError(UrlParseError::Kind::InvalidDomainCharacter));
  // The standard knows no zone in an IPv6 address.
  if (get_part(u.get(), CURLUPART_ZONEID))
    return std::unexpected(UrlParseError(UrlParseError::Kind::InvalidIpv6Address));
  const std::string scheme = ascii_lower(get_part(u.get(), CURLUPART_SCHEME).value_or(""));
  // libcurl writes "127.1" as "127.0.0.1", but not "127%2e1", whose host it
  // decodes only afterwards; the normal form is made here for every host.
  auto normal = normal_host(ascii_lower(*host), is_special(scheme));
  if (!normal) return std::unexpected(UrlParseError(normal.error()));
  if (*normal != *host &&
      curl->url_set(u.get(), CURLUPART_HOST, normal->c_str(), kSetFlags) != CURLUE_OK)
    return std::unexpected(UrlParseError(UrlParseError::Kind::InvalidDomainCharacter));

  Url url;
  url.host_ = std::move(*normal);
  url.scheme_ = scheme;
  url.path_ = get_part(u.get(), CURLUPART_PATH).value_or("/");
  url.query_ = get_part(u.get(), CURLUPART_QUERY);
  if (url.query_ && url.query_->empty()) url.query_.reset();  // the text drops an empty "?"
  if (auto port = get_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    unsigned long n = std::stoul(*port);
    if (n <= 0xFFFF) url.port_ = static_cast<std::uint16_t>(n);
  }
  url.has_user_info_ = get_part(u.get(), CURLUPART_USER).has_value() ||
                       get_part(u.get(), CURLUPART_PASSWORD).has_value();

  auto full = get_part(u.get(), CURLUPART_URL, kGetFlags);
  if (!full) return std::unexpected(UrlParseError(UrlParseError::Kind::Malformed));
  url.text_ = std::move(*full);
  if (url.has_user_info_) {
    curl->url_set(u.get(), CURLUPART_USER, nullptr, 0);
    curl->url_set(u.get(), CURLUPART_PASSWORD, nullptr, 0);
    url.display_ = get_part(u.get(), CURLUPART_URL, kGetFlags).value_or(url.text_);
  } else {
    url.display_ = url.text_;
  }
  return url;
}

std::expected<Url, UrlParseError> Url::join(std::string_view reference) const {
  std::string ref = preprocess(reference);
  if (scheme_length(ref) > 0) return parse(ref);
  const auto& curl = detail::curl_api();
  if (!curl) return std::unexpected(UrlParseError::parser_unavailable(curl.error()));
  CurlUrlHandle u(curl->url());
  if (!u) return std::unexpected(UrlParseError(UrlParseError::Kind::Malformed));
  if (CURLUcode rc = curl->url_set(u.get(), CURLUPART_URL, text_.c_str(), kSetFlags);
      rc != CURLUE_OK)
    return std::unexpected(UrlParseError(kind_of(rc)));
  // A handle that holds a URL resolves a relative one against it.
  if (CURLUcode rc = curl->url_set(u.get(), CURLUPART_URL, ref.c_str(), kSetFlags); rc != CURLUE_OK)
    return std::unexpected(UrlParseError(kind_of(rc)));
  auto joined = get_part(u.get(), CURLUPART_URL, kGetFlags);
  if (!joined) return std::unexpected(UrlParseError(UrlParseError::Kind::Malformed));
  return parse(*joined);
}

Url Url::with_query_pairs(std::span<const QueryPair> pairs) const {
  if (pairs.empty()) return *this;
  // The normalised text has no "#" before its fragment and no "?" before
  // its query, so the pairs go in by splitting at those.
  std::size_t hash = text_.find('#');
  std::string head = text_.substr(0, hash);
  std::string fragment = hash == std::string::npos ? std::string() : text_.substr(hash);
  head += head.find('?') == std::string::npos ? '?' : '&';
  head += form_urlencode_pairs(pairs);
  auto url = parse(head + fragment);
  // Only characters that need no encoding were added.
  return url ? std::move(*url) : *this;
}

std::string Url::origin() const {
  return port_ ? scheme_ + "://" + host_ + ":" + std::to_string(*port_) : scheme_ + "://" + host_;
}

bool same_service_origin(const Url& root, const Url& target) {
  if (root.host() != target.host()) return false;
  if (root.scheme() == target.scheme()) return root.port_or_default() == target.port_or_default();
  if (root.scheme() != "http" || target.scheme() != "https") return false;
  // An upgrade keeps the root's port, or moves from http's default port to https's.
  return target.port_or_default() == root.port_or_default() ||
         (root.port_or_default() == 80 && target.port_or_default() == 443);
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string form_urlencode_pairs(std::span<const QueryPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_urlencode(name);
    out += '=';
    out += form_urlencode(value);
  }
  return out;
}

std::string percent_encode_alnum(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alpha(c) || is_digit(c)) {
      out += ch;
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

}  // namespace velk
