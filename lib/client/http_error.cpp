#include "client/http_error.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace velk {

namespace {

HttpClientError::Kind kind_of(CURLcode code) {
  using K = HttpClientError::Kind;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return K::UnsupportedScheme;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return K::Connect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK: return K::Timeout;
    case CURLE_TOO_MANY_REDIRECTS: return K::TooManyRedirects;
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
    case CURLE_SSL_ENGINE_INITFAILED: return K::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR: return K::Send;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return K::Receive;
    case CURLE_FILESIZE_EXCEEDED: return K::BodyTooLarge;
    default: return K::Other;
  }
}

std::string_view kind_name(HttpClientError::Kind kind) {
  using K = HttpClientError::Kind;
  switch (kind) {
    case K::InvalidHeader: return "InvalidHeader";
    case K::UnsupportedScheme: return "UnsupportedScheme";
    case K::Connect: return "Connect";
    case K::Timeout: return "Timeout";
    case K::TooManyRedirects: return "TooManyRedirects";
    case K::Tls: return "Tls";
    case K::Send: return "Send";
    case K::Receive: return "Receive";
    case K::BodyTooLarge: return "BodyTooLarge";
    case K::Writer: return "Writer";
    case K::Other: return "Other";
  }
  return "?";
}

}  // namespace

HttpClientError HttpClientError::from_curl(int curl_code, std::string_view error_buffer) {
  auto code = static_cast<CURLcode>(curl_code);
  std::string text = error_buffer.empty() ? std::string(curl_easy_strerror(code)) : std::string(error_buffer);
  return {kind_of(code), std::move(text)};
}

std::string HttpClientError::debug() const {
  std::string out = fmt::format("HttpClientError {{ kind: {}, message: {}", kind_name(kind_), debug_quote(text_));
  if (cause_) out += fmt::format(", source: {}", cause_->debug());
  return out + " }";
}

std::string status_text(std::uint16_t status) {
  std::string_view reason;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non-Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 425: reason = "Too Early"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: reason = "<unknown status code>"; break;
  }
  return fmt::format("{} {}", status, reason);
}

}  // namespace velk
