#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/record.h"
#include "decode/source.h"

namespace velk {

/// An OAuth2 token type: bearer, mac, or another name, held lower-cased.
class TokenType {
 public:
  enum class Kind { Bearer, Mac, Other };

  TokenType() = default;
  /// Lower-cases the text by the Unicode rules, then names the kind.
  static TokenType from_text(std::string_view text);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// "bearer", "mac", or the other kind's lower-cased text.
  [[nodiscard]] std::string_view as_str() const;

  /// Reads a JSON string as `from_text` does.
  static bool decode(Source& source, TokenType& out);

  friend bool operator==(const TokenType&, const TokenType&) = default;

 private:
  Kind kind_ = Kind::Bearer;
  std::string other_;
};

/// The OAuth2 token of a login (the token reply of RFC 6749, section 5.1).
/// Only `access_token` is used here; the rest is kept for storing.
struct LoginToken {
  std::string access_token;
  TokenType token_type;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  /// Written as one text, the scopes separated by single spaces.
  std::optional<std::vector<std::string>> scope;

  /// Keys as above; "scope" is split at every space, so "" is one empty scope.
  static const RecordDesc& describe();
  /// Reads the record from an object only: neither the token reply nor the
  /// stored login has an array form.
  static bool decode(Source& source, LoginToken& out);

  friend bool operator==(const LoginToken&, const LoginToken&) = default;
};

/// The token as compact JSON, keys in declaration order, absent ones left
/// out: the stored form of a login.
[[nodiscard]] std::string to_json(const LoginToken& token);

}  // namespace velk
