/*
 * Reads and writes the OAuth2 token record kept by the library. `TokenType::from_text` lower-cases
 * a type name (ASCII directly, other text through ICU by way of UTF-16) and sorts it into Bearer,
 * Mac or a kept lower-case text. `describe` builds one static record description whose
 * `token_type` and `scope` fields go through the local readers. `decode` hands an object's entries
 * to `read_record_entries` with that description. `to_json` writes the fields back, joining the
 * scopes with single blanks so that `read_scopes` splits them the same way.
 */
#include "velkit/stored_token.h"

#include <unicode/ustring.h>

#include "decode/json_writer.h"

namespace velk {

namespace {

// Full Unicode lower-casing (ICU's root-locale mapping, one character may
// become several); ASCII is mapped directly.
std::string to_lower(std::string_view text) {
  bool ascii = true;
  // A single byte of 0x80 or above sends the whole text through ICU; otherwise only A to Z change.
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  // Preflight with a null buffer only measures the UTF-16 length, and ICU leaves a buffer-overflow
  // status behind, so each real call below starts from a reset status.
  u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()), &status);
  std::u16string utf16(static_cast<std::size_t>(utf16_length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), utf16_length, nullptr, text.data(), static_cast<int32_t>(text.size()),
                &status);
  // Text that is not valid UTF-8 comes back unchanged, so `from_text` keeps it as an Other kind in
  // its original case.
  if (U_FAILURE(status)) return std::string(text);
  status = U_ZERO_ERROR;
  int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, utf16.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
  std::string out(static_cast<std::size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), utf8_length, nullptr, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool read_token_type(Source& source, TokenType& out) {
  std::string text;
  if (!source.read_string(text)) return false;
  out = TokenType::from_text(text);
  return true;
}

bool read_scopes(Source& source, std::vector<std::string>& out) {
  std::string text;
  if (!source.read_string(text)) return false;
  out.clear();
  std::size_t start = 0;
  for (;;) {
    // Splits at every single blank: "read write" gives "read" and "write", two blanks in a row
    // give an empty scope between them, and an empty text gives one empty scope.
    const std::size_t blank = text.find(' ', start);
    // When no blank is left, `blank` is npos, so `substr` takes the rest of the text as the last
    // scope.
    out.push_back(text.substr(start, blank - start));
    if (blank == std::string::npos) return true;
    start = blank + 1;
  }
}

}  // namespace

TokenType TokenType::from_text(std::string_view text) {
  TokenType type;
  std::string lower = to_lower(text);
  if (lower == "bearer") {
    type.kind_ = Kind::Bearer;
  } else if (lower == "mac") {
    type.kind_ = Kind::Mac;
  } else {
    type.kind_ = Kind::Other;
    // "MAC" and "Bearer" map to their kinds, while "Basic" is kept here as "basic", so equal types
    // compare equal whatever their case was.
    type.other_ = std::move(lower);
  }
  return type;
}

std::string_view TokenType::text() const {
  switch (kind_) {
    case Kind::Bearer:
      return "bearer";
    case Kind::Mac:
      return "mac";
    case Kind::Other:
      return other_;
  }
  // Reached only for a value outside the three enumerators; yields an empty view.
  return {};
}

const RecordDesc& StoredToken::describe() {
  // Built once on first use and then shared; the JSON key "scope" feeds the member `scopes`.
  static const RecordDesc desc("StoredToken",
                               {
                                   field<&StoredToken::access_token>("access_token"),
                                   field<&StoredToken::token_type, &read_token_type>("token_type"),
                                   field<&StoredToken::expires_in>("expires_in"),
                                   field<&StoredToken::refresh_token>("refresh_token"),
                                   field<&StoredToken::scopes, &read_scopes>("scope"),
                               });
  return desc;
}

bool StoredToken::decode(Source& source, StoredToken& out) {
  // The map callback fills the record through the untyped pointer, which is `&out`; the null slot
  // offers no reader for forms other than an object.
  const CompoundVisitor visitor{
      describe().expecting(),
      [](MapAccess& map, void* token) { return read_record_entries(map, describe(), token); },
      nullptr, &out};
  return source.read_compound(visitor);
}

std::string StoredToken::to_json() const {
  std::string out;
  JsonWriter writer(out);
  writer.begin_object();
  writer.key("access_token").string(access_token);
  writer.key("token_type").string(token_type.text());
  if (expires_in) writer.key("expires_in").number(*expires_in);
  if (refresh_token) writer.key("refresh_token").string(*refresh_token);
  // For example, the scopes "read" and "write" are written as "read write".
  if (scopes) {
    std::string joined;
    for (std::size_t i = 0; i < scopes->size(); ++i) {
      if (i > 0) joined += ' ';
      joined += (*scopes)[i];
    }
    writer.key("scope").string(joined);
  }
  writer.end_object();
  return out;
}

}  // namespace velk
