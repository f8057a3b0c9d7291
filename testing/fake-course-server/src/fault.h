#pragma once

// Faults that the server injects into its replies, chosen by method and path.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.h"

namespace fakeserver {

struct Fault {
  std::string method = "*";         // "*" or an HTTP method in upper case
  std::string path;                 // glob over the raw request path, '*' matches any run
  std::optional<int> status;        // reply with this status instead of the real reply
  std::optional<std::string> body;  // the body of that reply (default: an error JSON)
  std::optional<std::string> content_type = "application/json";  // none: no Content-Type header
  std::vector<std::pair<std::string, std::string>> headers;  // added to the reply, e.g. Location
  int delay_ms = 0;                                          // wait before answering
  std::optional<std::size_t> truncate_after;  // send only this many body bytes, then close
  bool malformed = false;                     // drop the body's last byte, breaking its JSON
  std::optional<std::string> hold;  // answer only once this name is released
  int remaining = 1;                          // how many requests it hits; -1 for every one

  [[nodiscard]] bool matches(std::string_view method, std::string_view path) const;
  [[nodiscard]] Json to_json() const;
};

/// Reads a fault: {"path": glob, "method", "status", "body" (or "body_base64"
/// for bytes that are not text), "content_type",
/// "headers", "delay_ms", "truncate_after", "malformed", "hold", "count"}; unknown keys fail.
std::expected<Fault, std::string> fault_from_json(const Json& node);

/// Whole-text glob match where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace fakeserver
