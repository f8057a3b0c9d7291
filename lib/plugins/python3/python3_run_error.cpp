/*
 * Builds and formats the Python 3 plugin's errors. Each factory sets the kind, stores any
 * underlying error as the payload and fills only the path and text fields that the kind uses.
 * `message`, `source` and `debug` read these back by switching on the kind. `debug` takes the
 * payload with `std::get`, which relies on the factories having paired each kind with its own
 * payload alternative; a mismatch would throw `std::bad_variant_access`.
 */
#include "plugins/python3/python3_run_error.h"

#include <fmt/format.h>

#include "plugins/missing_test_results.h"
#include "util/text.h"

namespace velk {

Python3RunError Python3RunError::canonicalize(Path path, IoError error) {
  Python3RunError e(Kind::Canonicalize, std::move(error));
  e.path_ = std::move(path);
  return e;
}

Python3RunError Python3RunError::deserialize(Path path, DecodeError error) {
  Python3RunError e(Kind::Deserialize, std::move(error));
  e.path_ = std::move(path);
  return e;
}

Python3RunError Python3RunError::version_print_error(std::string output) {
  // There is no underlying error here: the payload is empty and the interpreter's output lives in
  // `text_`.
  Python3RunError e(Kind::VersionPrintError, std::monostate{});
  e.text_ = std::move(output);
  return e;
}

Python3RunError Python3RunError::version_parse_error(std::string output, ParseIntError error) {
  Python3RunError e(Kind::VersionParseError, std::move(error));
  e.text_ = std::move(output);
  return e;
}

Python3RunError Python3RunError::old_python_version(std::string found,
                                                    std::string minimum_required) {
  // `text_` holds the found version and `text2_` the minimum; `message` prints them the other way
  // round.
  Python3RunError e(Kind::OldPythonVersion, std::monostate{});
  e.text_ = std::move(found);
  e.text2_ = std::move(minimum_required);
  return e;
}

Python3RunError Python3RunError::unexpected_hmac() {
  return Python3RunError(Kind::UnexpectedHmac, std::monostate{});
}

Python3RunError Python3RunError::invalid_hmac() {
  return Python3RunError(Kind::InvalidHmac, std::monostate{});
}

Python3RunError Python3RunError::missing_test_results(Path path, std::string stdout_text,
                                                      std::string stderr_text) {
  // The path goes in `path_` and both streams go in the text fields, for the shared
  // missing-results formatting.
  Python3RunError e(Kind::MissingTestResults, std::monostate{});
  e.path_ = std::move(path);
  e.text_ = std::move(stdout_text);
  e.text2_ = std::move(stderr_text);
  return e;
}

Python3RunError Python3RunError::file_error(velk::FileError error) {
  return Python3RunError(Kind::FileError, std::move(error));
}

Python3RunError Python3RunError::velk(FrameworkError error) {
  return Python3RunError(Kind::Velk, std::move(error));
}

std::string Python3RunError::message() const {
  // `FileError` and `Velk` give only a short message here; the wrapped error stays in the payload,
  // which `source` passes to `payload_source`.
  switch (kind_) {
    case Kind::Canonicalize:
      return fmt::format("Failed to canonicalize path {}", display_path(path_));
    case Kind::Deserialize:
      return fmt::format("Failed to deserialize file at {} to JSON", display_path(path_));
    case Kind::VersionPrintError:
      return fmt::format("Unexpected output when trying to print Python version: {}", text_);
    case Kind::VersionParseError:
      return fmt::format("Failed to parse Python version from {}", text_);
    case Kind::OldPythonVersion:
      // Example: found "3.6.9" and minimum "3.8.0" read "...required is 3.8.0, but found 3.6.9".
      return fmt::format(
          "Python version found is too old: minimum major version required is {}, but found {}",
          text2_, text_);
    case Kind::UnexpectedHmac:
      return "Failed to decode the test runner's HMAC as hex";
    case Kind::InvalidHmac:
      return "Failed to verify the test results";
    case Kind::MissingTestResults:
      return missing_test_results_message(path_, text_, text2_);
    case Kind::FileError:
      return "File IO error";
    case Kind::Velk:
      return "Error";
  }
  // Reached only for a value outside the enumerators, which gets an empty message.
  return {};
}

const Error* Python3RunError::source() const {
  return payload_source(payload_);
}

std::string Python3RunError::debug() const {
  switch (kind_) {
    case Kind::Canonicalize:
      // Doubled braces print as single ones, as in "Canonicalize { path: ..., source: ... }".
      return fmt::format("Canonicalize {{ path: {}, source: {} }}", quoted_path(path_),
                         std::get<IoError>(payload_).debug());
    case Kind::Deserialize:
      return fmt::format("Deserialize {{ path: {}, source: {} }}", quoted_path(path_),
                         std::get<DecodeError>(payload_).debug());
    case Kind::VersionPrintError:
      return fmt::format("VersionPrintError({})", debug_quote(text_));
    case Kind::VersionParseError:
      return fmt::format("VersionParseError({}, {})", debug_quote(text_),
                         std::get<ParseIntError>(payload_).debug());
    case Kind::OldPythonVersion:
      return fmt::format("OldPythonVersion {{ found: {}, minimum_required: {} }}",
                         debug_quote(text_), debug_quote(text2_));
    case Kind::UnexpectedHmac:
      return "UnexpectedHmac";
    case Kind::InvalidHmac:
      return "InvalidHmac";
    case Kind::MissingTestResults:
      return missing_test_results_debug(path_, text_, text2_);
    case Kind::FileError:
      return fmt::format("FileError({})", std::get<velk::FileError>(payload_).debug());
    case Kind::Velk:
      return fmt::format("Velk({})", std::get<FrameworkError>(payload_).debug());
  }
  // The same fallback as `message` for a value outside the enumerators.
  return {};
}

}  // namespace velk
