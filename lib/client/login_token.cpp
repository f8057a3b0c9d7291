/*
 * Decodes and encodes the OAuth2 token record. `TokenType` reduces the "token_type" text to a
 * kind, and LoginToken's record description maps the reply's keys onto fields, with `read_scopes`
 * splitting the space-separated "scope". `decode` feeds each map entry through
 * `read_record_entries` with that same description, and `to_json` writes the fields back under the
 * same keys for storage.
 */
#include "client/login_token.h"

#include "decode/json_writer.h"
#include "util/text.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

// Splits at every single space without merging runs: "a  b" gives "a", "", "b", and "" gives one
// empty scope. The last piece is taken when `find` returns npos, since npos - start as a length
// reads to the end.
bool read_scopes(Source& source, std::vector<std::string>& out) {
  std::string text;
  if (!source.read_string(text)) return false;
  out.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t space = text.find(' ', start);
    out.push_back(text.substr(start, space - start));
    if (space == std::string::npos) return true;
    start = space + 1;
  }
}

}  // namespace

TokenType TokenType::from_text(std::string_view text) {
  TokenType t;
  // Lossy UTF-8 conversion comes first, so invalid bytes never fail the decode; "Bearer" and
  // "BEARER" both become `Kind::Bearer`, and any other text is kept lower-cased.
  std::string lower = to_lower_full(utf8_lossy(text));
  if (lower == "bearer") {
    t.kind_ = Kind::Bearer;
  } else if (lower == "mac") {
    t.kind_ = Kind::Mac;
  } else {
    t.kind_ = Kind::Other;
    t.other_ = std::move(lower);
  }
  return t;
}

std::string_view TokenType::as_str() const {
  switch (kind_) {
    case Kind::Bearer:
      return "bearer";
    case Kind::Mac:
      return "mac";
    case Kind::Other:
      return other_;
  }
  // Reached only when `kind_` holds a value outside the three enumerators.
  return other_;
}

bool TokenType::decode(Source& source, TokenType& out) {
  std::string text;
  if (!source.read_string(text)) return false;
  out = from_text(text);
  return true;
}

const RecordDesc& LoginToken::describe() {
  static const RecordDesc desc("LoginToken", {
                                                 field<&LoginToken::access_token>("access_token"),
                                                 field<&LoginToken::token_type>("token_type"),
                                                 field<&LoginToken::expires_in>("expires_in"),
                                                 field<&LoginToken::refresh_token>("refresh_token"),
                                                 field<&LoginToken::scope, &read_scopes>("scope"),
                                             });
  return desc;
}

bool LoginToken::decode(Source& source, LoginToken& out) {
  // The description is fetched through `describe()`, whose static is built once and then shared by
  // every decode.
  const CompoundVisitor visitor{
      describe().expecting(),
      [](MapAccess& map, void* token) { return read_record_entries(map, describe(), token); },
      nullptr, &out};
  return source.read_compound(visitor);
}

std::string to_json(const LoginToken& token) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("access_token").string(token.access_token);
  w.key("token_type").string(token.token_type.as_str());
  if (token.expires_in) w.key("expires_in").number(*token.expires_in);
  if (token.refresh_token) w.key("refresh_token").string(*token.refresh_token);
  // Joined with single spaces, the inverse of `read_scopes`: {"read", "write"} is written as "read
  // write", and a list of one empty scope writes "".
  if (token.scope) {
    std::string joined;
    for (std::size_t i = 0; i < token.scope->size(); ++i) {
      if (i > 0) joined += ' ';
      joined += (*token.scope)[i];
    }
    w.key("scope").string(joined);
  }
  w.end_object();
  return out;
}

}  // namespace velk
