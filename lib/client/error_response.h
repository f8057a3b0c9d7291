#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/record.h"

namespace velk {

/// The course service's JSON error body. Read strictly: no key besides
/// these four, no key twice, nothing but white space after the value.
struct ErrorResponse {
  std::optional<std::string> status;  // read, never used
  std::optional<std::string> error;
  std::optional<std::vector<std::string>> errors;
  bool obsolete_client = false;

  static const RecordDesc& describe();

  /// "error", then ", " and the "errors" joined with ","; either alone; or
  /// the empty text.
  [[nodiscard]] std::string message() const;
};

/// The error body read from a reply, or none when it is not one.
[[nodiscard]] std::optional<ErrorResponse> read_error_response(std::string_view body);

}  // namespace velk
