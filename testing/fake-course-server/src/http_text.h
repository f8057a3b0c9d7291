#pragma once

// Text forms of HTTP that the server decodes itself, so that it sees exactly
// what the client sent (cpp-httplib would decode the path before routing).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakeserver {

using Pairs = std::vector<std::pair<std::string, std::string>>;

/// Percent-decoding; with form set, '+' is a space. Malformed escapes stay as written.
std::string percent_decode(std::string_view text, bool form);

/// The decoded segments of a raw path: "/a/b%2Fc" gives "a" and "b/c".
std::vector<std::string> path_segments(std::string_view raw_path);

/// The pairs of an application/x-www-form-urlencoded text, in order.
Pairs parse_form(std::string_view text);

/// The value of the first pair with this name.
std::optional<std::string> pair_value(const Pairs& pairs, std::string_view name);

/// A decimal id as the client must write it: digits only, no leading zero, at most 4294967295.
std::optional<std::uint32_t> parse_id(std::string_view text);

/// Standard Base64 with padding; nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

std::string to_lower(std::string_view text);

}  // namespace fakeserver
