/*
 * Builds `RRunError` values and renders them. Each factory pairs a kind with the payload that
 * `debug` later reads through `std::get`. Only `JsonDeserialize` and `MissingTestResults` also set
 * the path, and only the latter sets the output texts. `source` comes from the payload, so
 * `MissingTestResults`, whose payload is empty, gives no cause.
 */
#include "plugins/r/r_run_error.h"

#include <fmt/format.h>

#include "plugins/missing_test_results.h"
#include "util/text.h"

namespace velk {

RRunError RRunError::json_deserialize(Path path, DecodeError error) {
  RRunError e(Kind::JsonDeserialize, std::move(error));
  e.path_ = std::move(path);
  return e;
}

RRunError RRunError::missing_test_results(Path path, std::string stdout_text,
                                          std::string stderr_text) {
  // The empty payload means `source` finds no cause; the output texts hold the detail.
  RRunError e(Kind::MissingTestResults, std::monostate{});
  e.path_ = std::move(path);
  e.stdout_ = std::move(stdout_text);
  e.stderr_ = std::move(stderr_text);
  return e;
}

RRunError RRunError::file_error(velk::FileError error) {
  return RRunError(Kind::FileError, std::move(error));
}

RRunError RRunError::velk(FrameworkError error) { return RRunError(Kind::Velk, std::move(error)); }

std::string RRunError::message() const {
  switch (kind_) {
    case Kind::JsonDeserialize:
      return fmt::format("Failed to deserialize file {} into JSON", display_path(path_));
    case Kind::MissingTestResults:
      return missing_test_results_message(path_, stdout_, stderr_);
    case Kind::FileError:
      return "File IO error";
    case Kind::Velk:
      return "Error";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

const Error* RRunError::source() const {
  return payload_source(payload_);
}

std::string RRunError::debug() const {
  switch (kind_) {
    case Kind::JsonDeserialize:
      // Safe only because each factory pairs its kind with this payload type; a mismatch would
      // throw.
      return fmt::format("JsonDeserialize({}, {})", quoted_path(path_),
                         std::get<DecodeError>(payload_).debug());
    case Kind::MissingTestResults:
      return missing_test_results_debug(path_, stdout_, stderr_);
    case Kind::FileError:
      return fmt::format("FileError({})", std::get<velk::FileError>(payload_).debug());
    case Kind::Velk:
      return fmt::format("Velk({})", std::get<FrameworkError>(payload_).debug());
  }
  return {};
}

}  // namespace velk
