#pragma once

// The URL standard's address hosts: IPv4 addresses in their many spellings
// ("127.1", "0x7f.0.0.1", "2130706433") and IPv6 addresses, each read into
// its number and written back in the one form that reads the same again.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::detail {

/// Whether the standard reads `host` (lower case, percent-decoded) as an
/// IPv4 address: its last label, after one trailing dot, is a decimal
/// number or "0x" and hexadecimal digits.
[[nodiscard]] bool ends_in_a_number(std::string_view host);

/// The standard's IPv4 parser: one to four dot-separated numbers, each
/// decimal, octal (a leading "0") or hexadecimal ("0x"), the last one
/// filling the bytes that the others leave. None for anything else, such
/// as an empty or non-numeric part or a number out of range.
[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view host);

/// "a.b.c.d" in decimal.
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;

/// The standard's IPv6 parser for the text between the brackets: up to
/// eight groups of one to four hexadecimal digits, one "::", and a dotted
/// IPv4 address in place of the last two groups. None for anything else
/// (a zone such as "%25eth0" included).
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view text);

/// Groups in lower-case hexadecimal without leading zeros, the first
/// longest run of two or more zero groups written "::"; no brackets.
[[nodiscard]] std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace velk::detail
