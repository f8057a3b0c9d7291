#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/http_error.h"
#include "client/url.h"

namespace velk {

enum class HttpMethod { Get, Post, Put, Delete, Patch };

/// "GET", "POST", ...
[[nodiscard]] std::string_view method_name(HttpMethod method);

/// The client's fixed behaviour. TLS peers are always verified; there is no
/// setting that turns that off.
struct HttpConfig {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  /// A transfer during which no byte moves for this long fails with
  /// `Timeout`. A long download that keeps moving is never cut.
  std::chrono::seconds stall_timeout{30};
  /// Redirects followed by one request, at most.
  long max_redirects = 10;
};

/// A multipart/form-data body: text parts and file parts, sent in the order
/// they were added. A file part has a file name and no content type.
class MultipartForm {
 public:
  struct Part {
    std::string name;
    std::optional<std::string> file_name;  ///< present for a file part
    std::string content;
  };

  MultipartForm& text(std::string name, std::string value);
  MultipartForm& file(std::string name, std::string file_name, std::string bytes);
  [[nodiscard]] const std::vector<Part>& parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

class HttpRequest;
class HttpResponse;

/// The blocking HTTP client on libcurl (loaded at the first request): one
/// connection cache, DNS cache and TLS session cache shared by every request
/// (a CURLSH with its locks), and one easy handle per request, so that
/// requests may run on several threads at once. Speaks only http and https,
/// HTTP/1.1, and follows up to `max_redirects` redirects among those two
/// schemes. libcurl drops an Authorization header on a redirect to another
/// host, port or scheme.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  /// Never fails short of running out of memory (which ends the program).
  static std::shared_ptr<HttpClient> create(HttpConfig config = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Starts a request; the request holds a reference to this client.
  [[nodiscard]] HttpRequest request(HttpMethod method, Url url);
  [[nodiscard]] const HttpConfig& config() const { return config_; }

 private:
  struct Share;
  friend class HttpRequest;

  explicit HttpClient(HttpConfig config);

  HttpConfig config_;
  std::unique_ptr<Share> share_;
};

/// A request being built. Faults in what it is given (a header value with a
/// control character) are kept and reported by `send`, which then sends
/// nothing.
class HttpRequest {
 public:
  HttpRequest(HttpRequest&&) noexcept;
  HttpRequest& operator=(HttpRequest&&) noexcept;
  ~HttpRequest();

  /// Appends query pairs, form-encoded, after those already given.
  HttpRequest& query(std::span<const QueryPair> pairs);
  HttpRequest& query(std::string name, std::string value);
  /// Adds a header. Header values never appear in messages or debug output
  /// (they may hold secrets). A value with a control character (tab
  /// included) or DEL makes the request unsendable.
  HttpRequest& header(std::string name, std::string value);
  /// A form-encoded body with its content type.
  HttpRequest& form(std::span<const QueryPair> pairs);
  /// A multipart/form-data body; its content type and boundary are libcurl's.
  HttpRequest& multipart(MultipartForm form);
  /// Whether redirects are followed (the default).
  HttpRequest& follow_redirects(bool follow);

  [[nodiscard]] HttpMethod method() const;
  /// The URL without the query pairs added here.
  [[nodiscard]] const Url& url() const;

  /// Sends the request and returns once the final reply's status and
  /// headers have arrived (after redirects); the body is read from the
  /// response. Fails on a build fault, connecting, the time-outs, TLS,
  /// the redirect limit, or a reply that breaks off before its headers;
  /// with `Other` when libcurl (loaded by the first request) cannot be
  /// loaded. The request is used up.
  [[nodiscard]] std::expected<HttpResponse, HttpClientError> send();

 private:
  friend class HttpClient;
  struct Spec;
  HttpRequest(std::shared_ptr<HttpClient> client, HttpMethod method, Url url);

  std::unique_ptr<Spec> spec_;
};

/// A reply whose body is read as it arrives. Dropping it closes the transfer.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  [[nodiscard]] std::uint16_t status() const;
  /// Where the final reply came from when redirects were followed: its
  /// scheme, host, port and path, without user information, query or
  /// fragment (which the server chose and may carry a signature). None
  /// when the request's own URL answered.
  [[nodiscard]] const std::optional<Url>& redirected_to() const;
  /// The last value of a header of the final reply, by name in any case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;

  /// Reads up to `buffer.size()` body bytes; 0 at the end of the body. A
  /// body that breaks off or stalls fails.
  [[nodiscard]] std::expected<std::size_t, HttpClientError> read(std::span<char> buffer);
  /// The rest of the body; more than `limit` bytes fail with `BodyTooLarge`.
  [[nodiscard]] std::expected<std::string, HttpClientError> read_to_end(std::size_t limit);

 private:
  friend class HttpRequest;
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);

  std::unique_ptr<Transfer> transfer_;
};

}  // namespace velk
