#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/record.h"

namespace velk {

/// The kind of an OAuth2 token: one of the two that the protocol names, or
/// another, kept by its text. Always in lower case.
class TokenType {
 public:
  enum class Kind { Bearer, Mac, Other };

  TokenType() = default;
  /// Lower-cases the text by the Unicode rules; "bearer" and "mac" give
  /// their kinds, anything else a kind of its own.
  static TokenType from_text(std::string_view text);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// "bearer", "mac", or the other kind's text.
  [[nodiscard]] std::string_view text() const;

  friend bool operator==(const TokenType&, const TokenType&) = default;

 private:
  Kind kind_ = Kind::Bearer;
  std::string other_;
};

/// The login token as `credentials.json` keeps it: the OAuth2 bearer-token
/// record of a password login.
///
/// Read from any JSON layout, keys in any order, unknown keys ignored, each
/// known key at most once; `expires_in`, `refresh_token` and `scope` may be
/// absent or null. `scope` is one text, split at every blank into the scopes.
struct StoredToken {
  std::string access_token;
  TokenType token_type;
  /// Seconds the token was valid for when issued.
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::vector<std::string>> scopes;

  static const RecordDesc& describe();
  /// Reads the record from an object only: the file never holds another form.
  static bool decode(Source& source, StoredToken& out);

  /// Compact JSON: the keys in the order above, absent ones left out, the
  /// scopes joined by single blanks.
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const StoredToken&, const StoredToken&) = default;
};

}  // namespace velk
