/*
 * Parses and writes the host address forms of the URL standard: IPv4 hosts whose dotted parts may
 * be decimal, octal or hex, and IPv6 addresses with "::" compression and an embedded dotted quad.
 * ends_in_a_number tells whether a host has the shape the standard reads as IPv4. parse_ipv4 folds
 * the parts into one 32-bit value, which serialize_ipv4 writes as four decimal bytes. parse_ipv6
 * fills eight 16-bit pieces, and serialize_ipv6 writes them with the first longest run of two or
 * more zero pieces shortened to "::".
 */
#include "client/url_host.h"

#include <fmt/format.h>

#include <vector>

namespace velk::detail {

namespace {

// Always yields at least one part, so callers may use back() unchecked: "a..b" gives "a", "", "b",
// and a trailing dot gives an empty last part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Returns -1 for any character that is not a digit of the radix, so '8' fails in octal and 'f'
// fails in decimal.
int digit_value(char c, unsigned radix) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && static_cast<unsigned>(v) < radix ? v : -1;
}

// One part of an IPv4 address. Values past 32 bits are all out of range
// alike, so the count stops growing there.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" selects hex and a leading zero followed by more digits selects octal: "0x10" is 16, "010"
  // is 8 and "0" is 0; "0x" alone leaves nothing to read and is 0.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    // The clamp at 2^33 keeps value * radix within 64 bits, and a clamped value still fails every
    // range check in parse_ipv4.
    value =
        std::min<std::uint64_t>(value * radix + static_cast<unsigned>(d), std::uint64_t{1} << 33);
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." ends in "4"; an empty host is false.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // All digits counts as a number; otherwise only a valid hex part such as "0x1F" does.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  const std::size_t count = numbers.size();
  // Every part but the last must fit in a byte, and the last fills the remaining bytes: "127.1"
  // has two parts, 1 < 2^24, and gives 127 << 24 + 1, which is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// The standard's algorithm step by step: its pointer moves over `text`, and
// a read past the end sees no character.
std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };

  // A leading ':' must start "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < text.size()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth digit leaves p on it, and the check below fails.
    while (length < 4 && digit_value(at(p), 16) >= 0) {
      value = value * 16 + static_cast<unsigned>(digit_value(at(p), 16));
      ++p;
      ++length;
    }
    // A '.' means those digits began an embedded IPv4 address: p steps back to reread them as
    // decimal, and at most six pieces may come before, since the address fills two.
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int seen = 0;
      while (p < text.size()) {
        if (seen > 0) {
          if (at(p) != '.' || seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        std::optional<unsigned> part;
        while (is_digit(at(p))) {
          const unsigned n = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = n;
          } else if (*part == 0) {
            return std::nullopt;  // a leading zero
          } else {
            part = *part * 10 + n;
          }
          if (*part > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= text.size()) return std::nullopt;
    } else if (p < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // The pieces read after "::" move to the end, last first, leaving zeros between: "1::2" becomes
  // 1,0,0,0,0,0,0,2. Without "::" exactly eight pieces are needed.
  if (compress) {
    std::size_t swaps = piece - *compress;
    std::size_t i = 7;
    while (i != 0 && swaps > 0) {
      std::swap(address[i], address[*compress + swaps - 1]);
      --i;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  std::optional<std::size_t> compress;
  // Starting best at 1 means a single zero piece is never shortened; with ties the first run wins.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // The run prints as "::" at the start or as ":" after the separator already written, and
    // ignore_zero skips its other zeros.
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace velk::detail
