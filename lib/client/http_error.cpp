/*
 * Turns libcurl result codes into HttpClientError kinds and messages, renders errors for debug
 * output, and names HTTP status codes. from_curl picks the kind through kind_of and the message
 * from the error buffer or libcurl's own text. debug names the kind through kind_name and appends
 * the cause's debug text. status_text binary-searches a code-sorted table of reason phrases.
 */
#include "client/http_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "client/curl_api.h"

namespace velk {

namespace {

// Groups libcurl codes into the client's coarser kinds, with several codes sharing one kind; an
// aborted transfer is reported as Timeout, and any code not listed here falls to Other.
HttpClientError::Kind kind_of(CURLcode code) {
  using K = HttpClientError::Kind;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return K::UnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return K::Connect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
      return K::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return K::TooManyRedirects;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return K::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR:
      return K::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return K::Receive;
    case CURLE_FILESIZE_EXCEEDED:
      return K::BodyTooLarge;
    default:
      return K::Other;
  }
}

std::string_view kind_name(HttpClientError::Kind kind) {
  using K = HttpClientError::Kind;
  switch (kind) {
    case K::InvalidHeader:
      return "InvalidHeader";
    case K::UnsupportedScheme:
      return "UnsupportedScheme";
    case K::Connect:
      return "Connect";
    case K::Timeout:
      return "Timeout";
    case K::TooManyRedirects:
      return "TooManyRedirects";
    case K::Tls:
      return "Tls";
    case K::Send:
      return "Send";
    case K::Receive:
      return "Receive";
    case K::BodyTooLarge:
      return "BodyTooLarge";
    case K::Writer:
      return "Writer";
    case K::Other:
      return "Other";
  }
  // The switch has no default, so a value outside the enumerators, such as one made by a cast,
  // falls through to this.
  return "?";
}

}  // namespace

// With a limit of 1024 the message reads "the response body is larger than 1024 bytes".
HttpClientError HttpClientError::body_too_large(std::size_t limit) {
  return {Kind::BodyTooLarge, fmt::format("the response body is larger than {} bytes", limit)};
}

// The error buffer's text wins. When it is empty, libcurl's generic description of the code is
// used, or "libcurl error 42" for code 42 when curl_api() yields no library to ask. The kind comes
// from the code either way.
HttpClientError HttpClientError::from_curl(int curl_code, std::string_view error_buffer) {
  auto code = static_cast<CURLcode>(curl_code);
  std::string text(error_buffer);
  if (text.empty()) {
    const auto& curl = detail::curl_api();
    text =
        curl ? std::string(curl->easy_strerror(code)) : fmt::format("libcurl error {}", curl_code);
  }
  return {kind_of(code), std::move(text)};
}

// Builds text of the form `HttpClientError { kind: Timeout, message: <quoted text> }`, where the
// doubled braces in the format string are literal braces and the message goes through debug_quote.
// With a cause, `, source: ` and the cause's own debug text come before the closing brace, so
// nested errors print inside one another.
std::string HttpClientError::debug() const {
  std::string out =
      fmt::format("HttpClientError {{ kind: {}, message: {}", kind_name(kind_), debug_quote(text_));
  if (cause_) out += fmt::format(", source: {}", cause_->debug());
  return out + " }";
}

namespace {

// One status code and its phrase. The table below must stay sorted by ascending code because
// status_text binary-searches it.
struct Reason {
  std::uint16_t code;
  std::string_view phrase;
};

// The registered reason phrases, by code.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// lower_bound yields the first entry whose code is not below status, so the exact-match test is
// needed. 404 finds its entry and gives "404 Not Found". 309 lands on the 400 entry, fails the
// test and gives "309 <unknown status code>". 600 runs past the end and gets the same fallback.
std::string status_text(std::uint16_t status) {
  const auto* it =
      std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                       [](const Reason& r, std::uint16_t code) { return r.code < code; });
  const std::string_view phrase =
      it != std::end(kReasons) && it->code == status ? it->phrase : "<unknown status code>";
  return fmt::format("{} {}", status, phrase);
}

}  // namespace velk
