/*
 * Describes ErrorResponse for the record decoder, reads one strictly from a reply body with
 * trailing text refused, and joins its two text fields into a message.
 */
#include "client/error_response.h"

#include "decode/json.h"

namespace velk {

const RecordDesc& ErrorResponse::describe() {
  static const RecordDesc desc = [] {
    RecordDesc d("ErrorResponse",
                 {
                     field<&ErrorResponse::status>("status"),
                     field<&ErrorResponse::error>("error"),
                     field<&ErrorResponse::errors>("errors"),
                     field<&ErrorResponse::obsolete_client>("obsolete_client").or_default(),
                 });
    // An extra key fails the decode, so read_error_response then returns none.
    d.deny_unknown_fields();
    return d;
  }();
  return desc;
}

std::string ErrorResponse::message() const {
  std::string joined;
  if (errors) {
    for (const auto& e : *errors) {
      // A comma goes before every element but the first, found by address.
      if (&e != &errors->front()) joined += ',';
      joined += e;
    }
  }
  // With error "bad" and errors ["a","b"], this gives "bad, a,b".
  if (error && errors) return *error + ", " + joined;
  if (error) return *error;
  return joined;
}

std::optional<ErrorResponse> read_error_response(std::string_view body) {
  auto r = decode_json<ErrorResponse>(body, JsonOptions{.require_end = true});
  // Every decode failure becomes none; its reason is dropped.
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace velk
