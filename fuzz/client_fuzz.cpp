// The client's readers of outside input: URLs the server hands out (parsed,
// joined, given query pairs), the server's error body and the token reply.
// Besides crashes, it checks that a parsed URL's text parses back to itself
// (the same host, the same origin), that its display form never carries
// user information, and that the parser's shortcut for plain addresses
// agrees with libcurl's parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/error_response.h"
#include "client/login_token.h"
#include "client/url.h"
#include "decode/json.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void check_stable(const velk::Url& url) {
  auto again = velk::Url::parse(url.as_str());
  check(again.has_value());
  check(again->as_str() == url.as_str());
  check(again->host() == url.host());
  check(velk::same_service_origin(url, *again));
  auto shown = velk::Url::parse(url.display());
  check(shown.has_value());
  check(!shown->has_user_info());
}

void check_same_as_curl(std::string_view text) {
  auto url = velk::Url::parse(text);
  auto through_curl = velk::detail::parse_url_through_curl(text);
  check(url.has_value() == through_curl.has_value());
  if (!url) {
    check(url.error() == through_curl.error());
    return;
  }
  check(url->as_str() == through_curl->as_str());
  check(url->display() == through_curl->display());
  check(url->scheme() == through_curl->scheme());
  check(url->host() == through_curl->host());
  check(url->port_or_default() == through_curl->port_or_default());
  check(url->path() == through_curl->path());
  check(url->query() == through_curl->query());
  check(url->has_user_info() == through_curl->has_user_info());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "base\nreference": a URL and something to resolve against it.
  const std::size_t split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  check_same_as_curl(first);
  if (auto url = velk::Url::parse(first)) {
    check_stable(*url);
    if (auto joined = url->join(second)) check_stable(*joined);
    const std::vector<velk::QueryPair> pairs = {{"client", std::string(second)}, {"ids", "1,2"}};
    velk::Url with = url->with_query_pairs(pairs);
    check_stable(with);
    check(with.query().has_value());
  }
  for (char c : velk::form_urlencode(second))
    check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' ||
          c == '+' || c == '*' || c == '-' || c == '.' || c == '_');

  if (auto body = velk::read_error_response(input)) (void)body->message();
  if (auto token = velk::decode_json<velk::LoginToken>(input)) {
    auto again = velk::decode_json<velk::LoginToken>(velk::to_json(*token));
    check(again.has_value());
    check(velk::to_json(*again) == velk::to_json(*token));
  }
  return 0;
}
