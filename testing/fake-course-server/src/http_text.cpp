/*
 * Provides stateless text helpers for HTTP handling: percent-decoding, splitting paths into
 * decoded segments, parsing form data into ordered pairs, strict numeric ids, Base64 decoding and
 * ASCII lower-casing. Each works on a string_view and returns a new value, so nothing is shared
 * between calls.
 */
#include "http_text.h"

#include <charconv>

namespace fakeserver {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs two hex digits after '%'; otherwise the '%' is copied as it is, so "%zz"
    // stays "%zz".
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    // In form mode only a literal '+' becomes a space; "%2B" has already decoded to '+' above and
    // stays '+'.
    out += (form && c == '+') ? ' ' : c;
  }
  return out;
}

// Splitting happens before decoding, so "%2F" stays inside one segment. One leading slash is
// dropped, so "/a/b/" gives {"a", "b", ""} and both "" and "/" give {""}.
std::vector<std::string> path_segments(std::string_view raw_path) {
  std::vector<std::string> out;
  if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  while (true) {
    std::size_t slash = raw_path.find('/');
    out.push_back(percent_decode(raw_path.substr(0, slash), false));
    if (slash == std::string_view::npos) break;
    raw_path.remove_prefix(slash + 1);
  }
  return out;
}

Pairs parse_form(std::string_view text) {
  Pairs out;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    // Empty pairs from "&&" are skipped, and a name without '=' gets an empty value, so "a=1&&b"
    // yields (a, 1) and (b, "").
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string name = percent_decode(pair.substr(0, eq), true);
      std::string value =
          eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
      out.emplace_back(std::move(name), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> pair_value(const Pairs& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs) {
    // The first pair with that exact name wins.
    if (k == name) return v;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_id(std::string_view text) {
  // Rejects leading zeros such as "007" but accepts "0"; from_chars also refuses signs and values
  // above the uint32 range.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned block = 0;
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      block <<= 6;
      // '=' is only accepted in the last block at positions 2 or 3. It still shifts the block so
      // the real bits stay aligned, and each pad removes one output byte, so "abc=" yields 2
      // bytes.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      std::size_t v = kAlphabet.find(c);
      if (v == std::string_view::npos) return std::nullopt;
      block |= static_cast<unsigned>(v);
    }
    out += static_cast<char>((block >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((block >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(block & 0xFF);
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; every other byte is copied unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace fakeserver
