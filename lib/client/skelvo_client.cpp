/*
 * Implements the client's request pipeline over one shared State. `client_new` builds that state
 * once. `build_request` adds the client query pairs and attaches the bearer token only for the
 * service's own origin. `check_response_status` turns a non-2xx reply into HttpError, taking its
 * message from the error body. `send_for_json_with` and `get_json_with` decode a whole JSON body
 * into a caller-typed target, while `download_to_writer` streams a body into a writer under a byte
 * limit. Copies share the state, so `set_token` writes it only when this handle owns it alone.
 */
#include "client/skelvo_client.h"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "client/error_response.h"
#include "client/skelvo_client_state.h"
#include "util/invariant.h"
#include "util/log.h"

namespace velk {

namespace {

constexpr std::string_view kApiTarget = "velk_skelvo_client::client::api_v8";

// Error bodies are a line or two; a bigger one is no error body.
constexpr std::size_t kMaxErrorBody = 1 << 20;
// JSON replies are read whole; this only stops a reply without end.
constexpr std::size_t kMaxJsonBody = std::size_t{256} << 20;

}  // namespace

// Only a root whose text lacks a trailing "/" is reparsed; if even that fails to parse, the
// program stops.
SkelvoClient SkelvoClient::client_new(Url root_url, std::string client_name,
                                      std::string client_version, HttpConfig http_config,
                                      ReplyLimits limits) {
  if (!root_url.as_str().ends_with('/')) {
    auto with_slash = Url::parse(root_url.as_str() + "/");
    if (!with_slash) invariant_failed("invalid root url");
    root_url = std::move(*with_slash);
  }
  // The token starts empty, and the HTTP client created here is shared by every copy of this
  // handle.
  auto state = std::make_shared<State>(State{std::move(root_url), HttpClient::create(http_config),
                                             std::move(client_name), std::move(client_version),
                                             std::nullopt, limits});
  return SkelvoClient(std::move(state));
}

void SkelvoClient::set_token(LoginToken token) {
  // Stops the program rather than writing state that other copies may be reading at the same time.
  if (state_.use_count() != 1) invariant_failed("called when multiple clones exist");
  state_->token = std::move(token);
}

const Url& SkelvoClient::root_url() const { return state_->root_url; }
const std::string& SkelvoClient::client_name() const { return state_->client_name; }
const std::string& SkelvoClient::client_version() const { return state_->client_version; }
const std::optional<LoginToken>& SkelvoClient::token() const { return state_->token; }

// The error keeps the path as given, since the join produced no URL.
std::expected<Url, SkelvoClientError> SkelvoClient::join_url(std::string path) const {
  auto url = state_->root_url.join(path);
  if (!url) return std::unexpected(SkelvoClientError::url_parse(std::move(path), url.error()));
  return std::move(*url);
}

HttpRequest SkelvoClient::build_request(HttpMethod method, const Url& url) const {
  // Logged before the query pairs and token are added, so the line shows the URL as the caller
  // passed it.
  log(LogLevel::Info, kApiTarget, "{} {}", method_name(method), url.display());
  HttpRequest request = state_->http->request(method, url);
  request.query("client", state_->client_name).query("client_version", state_->client_version);
  // A URL that the server hands out (a submission's status) may point
  // anywhere; the token is only for the service itself.
  if (state_->token && same_service_origin(state_->root_url, url))
    request.header("Authorization", "Bearer " + state_->token->access_token);
  return request;
}

std::expected<HttpResponse, SkelvoClientError> SkelvoClient::check_response_status(
    HttpResponse response, const Url& url) const {
  const std::uint16_t status = response.status();
  // The 2xx response is returned with its body unread, for the caller to consume.
  if (status >= 200 && status <= 299) return response;
  // After a redirect the refusal is the last server's, not the one asked:
  // naming the course server would blame it for a token it never withheld.
  const Url answered = response.redirected_to().value_or(url);

  std::string message;
  bool obsolete = false;
  std::optional<ErrorResponse> body;
  // A body that cannot be read within 1 MiB, or that `read_error_response` does not accept, falls
  // back to the status's own text.
  if (auto bytes = response.read_to_end(kMaxErrorBody)) body = read_error_response(*bytes);
  if (body) {
    message = body->message();
    obsolete = body->obsolete_client;
  } else {
    message = status_text(status);
  }
  // Only a 401 or 403 while a token is held and from a foreign origin gets the note. With a body
  // message "Unauthorized" the result reads "Unauthorized (the login token was withheld from …)";
  // with an empty message the note stands alone.
  if ((status == 401 || status == 403) && state_->token &&
      !same_service_origin(state_->root_url, answered)) {
    std::string note =
        fmt::format("the login token was withheld from {}, which is not the course server at {}",
                    answered.origin(), state_->root_url.origin());
    message = message.empty() ? note : fmt::format("{} ({})", message, note);
  }
  return std::unexpected(
      SkelvoClientError::http_error(answered, status, std::move(message), obsolete));
}

std::expected<void, SkelvoClientError> SkelvoClient::send_for_json_with(HttpRequest request,
                                                                        ReadFn read,
                                                                        void* target) const {
  // Taken before sending, so the connection and JSON errors below can name the request.
  const HttpMethod method = request.method();
  const Url url = request.url();
  auto response = request.send();
  if (!response)
    return std::unexpected(
        SkelvoClientError::connection_error(method, url, std::move(response.error())));
  auto checked = check_response_status(std::move(*response), url);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // The body is read under the 256 MiB cap. A read failure gives HttpReadResponse, and a decode
  // failure gives HttpJsonResponse naming the requested URL, not a redirect target.
  auto body = checked->read_to_end(kMaxJsonBody);
  if (!body) return std::unexpected(SkelvoClientError::http_read_response(std::move(body.error())));
  if (auto decoded = decode_json_with(*body, read, target); !decoded)
    return std::unexpected(SkelvoClientError::http_json_response(url, std::move(decoded.error())));
  return {};
}

std::expected<void, SkelvoClientError> SkelvoClient::get_json_with(const Url& url,
                                                                   std::span<const QueryPair> extra,
                                                                   ReadFn read,
                                                                   void* target) const {
  HttpRequest request = build_request(HttpMethod::Get, url);
  // The extra pairs go after "client" and "client_version", added in `build_request`.
  request.query(extra);
  return send_for_json_with(std::move(request), read, target);
}

std::expected<void, SkelvoClientError> SkelvoClient::download_to_writer(const Url& url,
                                                                        ByteWriter& writer,
                                                                        std::size_t limit) const {
  auto response = build_request(HttpMethod::Get, url).send();
  if (!response)
    return std::unexpected(
        SkelvoClientError::connection_error(HttpMethod::Get, url, std::move(response.error())));
  auto checked = check_response_status(std::move(*response), url);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto too_large = [limit] {
    return SkelvoClientError::http_write_response(HttpClientError::body_too_large(limit));
  };
  // A reply that says in advance that it is too large is not read at all.
  if (auto length = checked->header("Content-Length")) {
    std::size_t announced = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    if ((ec == std::errc() && end == length->data() + length->size() && announced > limit) ||
        ec == std::errc::result_out_of_range)
      return std::unexpected(too_large());
  }
  std::array<char, 65536> buffer;
  std::size_t total = 0;
  for (;;) {
    auto n = checked->read(buffer);
    if (!n) return std::unexpected(SkelvoClientError::http_write_response(std::move(n.error())));
    // A zero-byte read marks the end of the body and succeeds.
    if (*n == 0) return {};
    // Written as `*n > limit - total` so no sum can overflow; total never exceeds limit, so the
    // subtraction cannot wrap. With limit 100, total 90 and a 20-byte chunk, the chunk is refused
    // unwritten, leaving 90 bytes in the writer.
    if (*n > limit - total) return std::unexpected(too_large());
    total += *n;
    if (auto written = writer.write(std::string_view(buffer.data(), *n)); !written)
      return std::unexpected(SkelvoClientError::http_write_response(
          HttpClientError::writer(std::move(written.error()))));
  }
}

}  // namespace velk
