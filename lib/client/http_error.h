#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/error.h"
#include "util/io_error.h"

namespace velk {

/// The HTTP client's failure: building, connecting, sending, receiving, or
/// handing the body on. Its message is libcurl's description where libcurl
/// failed; it never holds a header value or user information.
class HttpClientError final : public Error {
 public:
  enum class Kind {
    InvalidHeader,      ///< a header value the request cannot carry; nothing was sent
    UnsupportedScheme,  ///< only http and https are spoken, also on redirects
    Connect,            ///< resolving or connecting failed
    Timeout,            ///< the connect time-out, or no byte moved for the stall limit
    TooManyRedirects,
    Tls,
    Send,
    Receive,       ///< the reply broke off or could not be read
    BodyTooLarge,  ///< a body bigger than its reader accepts
    Writer,        ///< the caller's sink refused the body; the cause is its error
    Other,
  };

  HttpClientError(Kind kind, std::string text, std::optional<IoError> cause = std::nullopt)
      : kind_(kind), text_(std::move(text)), cause_(std::move(cause)) {}

  /// From a libcurl result and its error buffer (used when not empty).
  static HttpClientError from_curl(int curl_code, std::string_view error_buffer);
  /// A body of more than `limit` bytes, refused by its reader.
  static HttpClientError body_too_large(std::size_t limit);
  /// The sink's own failure while the body was handed on.
  static HttpClientError writer(IoError cause) {
    return {Kind::Writer, "failed to write the response body", std::move(cause)};
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::string message() const override { return text_; }
  [[nodiscard]] const Error* source() const override { return cause_ ? &*cause_ : nullptr; }
  [[nodiscard]] std::string debug() const override;

 private:
  Kind kind_;
  std::string text_;
  std::optional<IoError> cause_;
};

/// "{code} {reason}" with the standard reason phrase ("404 Not Found"), or
/// "{code} <unknown status code>" for a code without one.
[[nodiscard]] std::string status_text(std::uint16_t status);

}  // namespace velk
