/*
 * Builds and describes the C# plugin's errors. Each named constructor sets a kind and fills only
 * the fields that kind's message and debug text read: payload, path or captured output. Kinds
 * without a cause pass an empty payload. `message` gives the user-facing text, `debug` a
 * constructor-like form, and `source` the cause held in the payload.
 */
#include "plugins/csharp/csharp_run_error.h"

#include <fmt/format.h>

#include "plugins/missing_test_results.h"
#include "util/text.h"

namespace velk {

// `debug` reads the DecodeError back with std::get, so this kind must hold one in its payload.
CSharpRunError CSharpRunError::parse_test_results(Path path, DecodeError error) {
  CSharpRunError e(Kind::ParseTestResults, std::move(error));
  e.path_ = std::move(path);
  return e;
}

CSharpRunError CSharpRunError::cache_dir() { return CSharpRunError(Kind::CacheDir, {}); }

CSharpRunError CSharpRunError::missing_bootstrap_dll(Path path) {
  CSharpRunError e(Kind::MissingBootstrapDll, {});
  e.path_ = std::move(path);
  return e;
}

CSharpRunError CSharpRunError::missing_test_results(Path path, std::string stdout_text,
                                                    std::string stderr_text) {
  CSharpRunError e(Kind::MissingTestResults, {});
  e.path_ = std::move(path);
  e.stdout_ = std::move(stdout_text);
  e.stderr_ = std::move(stderr_text);
  return e;
}

// The payload type must match what `debug` gets for this kind; the same holds for Zip.
CSharpRunError CSharpRunError::file_error(velk::FileError error) {
  return CSharpRunError(Kind::FileError, std::move(error));
}

CSharpRunError CSharpRunError::zip(ZipError error) {
  return CSharpRunError(Kind::Zip, std::move(error));
}

CSharpRunError CSharpRunError::no_carried_runner() {
  return CSharpRunError(Kind::NoCarriedRunner, {});
}

// FileError and Zip give only a fixed label here; their detail is reached through `source`.
std::string CSharpRunError::message() const {
  switch (kind_) {
    case Kind::ParseTestResults:
      return fmt::format("Failed to parse test results at {}", display_path(path_));
    case Kind::CacheDir:
      return "Could not locate cache directory";
    case Kind::MissingBootstrapDll:
      return fmt::format("Could not locate boostrap DLL at {}", display_path(path_));
    case Kind::MissingTestResults:
      return missing_test_results_message(path_, stdout_, stderr_);
    case Kind::FileError:
      return "File IO error";
    case Kind::Zip:
      return "Zip error";
    case Kind::NoCarriedRunner:
      return "This build of velk carries no C# test runner: set VELK_CSHARP_BOOTSTRAP_PATH to "
             "the path of the runner's Skelvo.CSharp.Bootstrap.dll";
  }
  // Reached only for a kind value outside the enum.
  return {};
}

const Error* CSharpRunError::source() const { return payload_source(payload_); }

// Kinds holding a cause embed the cause's own debug text.
std::string CSharpRunError::debug() const {
  switch (kind_) {
    case Kind::ParseTestResults:
      return fmt::format("ParseTestResults({}, {})", quoted_path(path_),
                         std::get<DecodeError>(payload_).debug());
    case Kind::CacheDir:
      return "CacheDir";
    case Kind::MissingBootstrapDll:
      return fmt::format("MissingBootstrapDll({})", quoted_path(path_));
    case Kind::MissingTestResults:
      return missing_test_results_debug(path_, stdout_, stderr_);
    case Kind::FileError:
      return fmt::format("FileError({})", std::get<velk::FileError>(payload_).debug());
    case Kind::Zip:
      return fmt::format("Zip({})", std::get<ZipError>(payload_).debug());
    case Kind::NoCarriedRunner:
      return "NoCarriedRunner";
  }
  return {};
}

}  // namespace velk
