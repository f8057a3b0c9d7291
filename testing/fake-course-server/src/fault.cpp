/*
 * Holds fault rules that the server applies to matching requests. fault_from_json checks each JSON
 * key and its range and builds a Fault. Any key left out keeps its default: method "*", one hit,
 * and a JSON Content-Type. matches selects a fault by exact method (or "*") and a glob over the
 * path, but only while remaining is nonzero. to_json reports the fault back using the same key
 * names.
 */
#include "fault.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <utility>

#include "http_text.h"

namespace fakeserver {

// For example, "/a*c" against "/abc": the star is recorded at text position 2, and 'c' fails
// against 'b'. The loop retries one character later, 'c' matches 'c', and the result is true. Only
// '*' is special.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point: linear enough for short paths and
  // immune to the blow-up of recursive matching on many stars.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Backtrack: the last star swallows one more text character and matching resumes just after
      // it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool Fault::matches(std::string_view m, std::string_view p) const {
  // A count of -1 is nonzero, so such a fault keeps matching. The method comparison is exact and
  // case-sensitive.
  return remaining != 0 && (method == "*" || method == m) && glob_match(path, p);
}

Json Fault::to_json() const {
  Json j = Json::object({{"method", Json::string(method)}, {"path", Json::string(path)}});
  if (status) j.set("status", Json::integer(*status));
  if (body) j.set("body", Json::string(*body));
  // Content-Type is only meaningful when the fault replaces the reply; null reports a fault that
  // sends no such header.
  if (status || body)
    j.set("content_type", content_type ? Json::string(*content_type) : Json::null());
  if (!headers.empty()) {
    Json h = Json::object();
    for (const auto& [name, value] : headers) h.set(name, Json::string(value));
    j.set("headers", std::move(h));
  }
  if (delay_ms) j.set("delay_ms", Json::integer(delay_ms));
  if (truncate_after)
    j.set("truncate_after", Json::integer(static_cast<std::int64_t>(*truncate_after)));
  if (malformed) j.set("malformed", Json::boolean(true));
  if (hold) j.set("hold", Json::string(*hold));
  // Reports the current remaining count, which can be 0 once the fault is spent, a value
  // fault_from_json itself rejects.
  j.set("count", Json::integer(remaining));
  return j;
}

std::expected<Fault, std::string> fault_from_json(const Json& node) {
  if (!node.is_object()) return std::unexpected("a fault is a JSON object");
  Fault f;
  bool has_path = false;
  // JSON numbers arrive as their source text. from_chars must consume all of it, so "1.5" or "1e3"
  // fail, and both bounds are inclusive. For example, "404" passes for status and "600" does not.
  auto number = [](const Json& v, std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
    if (v.kind() != Json::Kind::Number) return std::nullopt;
    const std::string& text = v.number();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < lo || n > hi)
      return std::nullopt;
    return n;
  };
  for (const auto& [key, v] : node.members()) {
    auto bad = [&key](std::string_view what) {
      return std::unexpected(fmt::format("fault key {}: expected {}", json_quote(key), what));
    };
    if (key == "path") {
      if (!v.is_string() || v.as_string().empty()) return bad("a non-empty string");
      f.path = v.as_string();
      has_path = true;
    } else if (key == "method") {
      if (!v.is_string()) return bad("a string");
      f.method = v.as_string();
    } else if (key == "status") {
      auto n = number(v, 100, 599);
      if (!n) return bad("a status from 100 to 599");
      f.status = static_cast<int>(*n);
    } else if (key == "body") {
      if (!v.is_string()) return bad("a string");
      f.body = v.as_string();
    } else if (key == "body_base64") {
      auto bytes = v.is_string() ? base64_decode(v.as_string()) : std::nullopt;
      if (!bytes) return bad("Base64 text");
      f.body = std::move(*bytes);
    } else if (key == "content_type") {
      // Null removes the default "application/json" so that the reply carries no Content-Type at
      // all.
      if (v.kind() == Json::Kind::Null) {
        f.content_type.reset();
      } else if (v.is_string()) {
        f.content_type = v.as_string();
      } else {
        return bad("a string, or null for no Content-Type header");
      }
    } else if (key == "headers") {
      if (!v.is_object()) return bad("an object of strings");
      for (const auto& [name, value] : v.members()) {
        if (!value.is_string()) return bad("an object of strings");
        // Headers stay in order, and a repeated name is kept twice rather than merged.
        f.headers.emplace_back(name, value.as_string());
      }
    } else if (key == "delay_ms") {
      auto n = number(v, 0, 600000);
      if (!n) return bad("milliseconds from 0 to 600000");
      f.delay_ms = static_cast<int>(*n);
    } else if (key == "truncate_after") {
      auto n = number(v, 0, INT64_MAX);
      if (!n) return bad("a byte count");
      f.truncate_after = static_cast<std::size_t>(*n);
    } else if (key == "malformed") {
      if (v.kind() != Json::Kind::Bool) return bad("true or false");
      f.malformed = v.as_bool();
    } else if (key == "hold") {
      if (!v.is_string() || v.as_string().empty()) return bad("a non-empty name");
      f.hold = v.as_string();
    } else if (key == "count") {
      // The range admits -1 through 1000000, and zero is refused separately because a fault with
      // no hits would never match.
      auto n = number(v, -1, 1000000);
      if (!n || *n == 0) return bad("a positive count, or -1 for every request");
      f.remaining = static_cast<int>(*n);
    } else {
      return std::unexpected(fmt::format("unknown fault key {}", json_quote(key)));
    }
  }
  // Only "path" is required; every other key has a default in Fault.
  if (!has_path) return std::unexpected("a fault needs a \"path\"");
  return f;
}

}  // namespace fakeserver
