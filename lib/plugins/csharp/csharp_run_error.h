#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "decode/decode_error.h"
#include "framework/zip_error.h"
#include "util/error.h"
#include "util/file_error.h"

namespace velk {

/// The C# plugin's error; it leaves the plugin boxed in `FrameworkError::Plugin`.
class CSharpRunError final : public Error {
 public:
  enum class Kind {
    ParseTestResults,
    CacheDir,
    MissingBootstrapDll,
    MissingTestResults,
    FileError,
    Zip,
    /// The program was built without a runner archive and no override names one.
    NoCarriedRunner,
  };

  using Path = std::filesystem::path;

  /// The results file and the JSON reader's error.
  static CSharpRunError parse_test_results(Path path, DecodeError error);
  /// No local application data folder to keep the runner in.
  static CSharpRunError cache_dir();
  /// The runner's entry file that should be there.
  static CSharpRunError missing_bootstrap_dll(Path path);
  /// The run's standard output and error, decoded.
  static CSharpRunError missing_test_results(Path path, std::string stdout_text,
                                             std::string stderr_text);
  static CSharpRunError file_error(velk::FileError error);
  static CSharpRunError zip(ZipError error);
  static CSharpRunError no_carried_runner();

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The path of `ParseTestResults`, `MissingBootstrapDll` and `MissingTestResults`.
  [[nodiscard]] const Path& path() const { return path_; }
  /// The file error of `FileError`, else nullptr.
  [[nodiscard]] const velk::FileError* file_error() const {
    return std::get_if<velk::FileError>(&payload_);
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, DecodeError, velk::FileError, ZipError>;

  CSharpRunError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  std::string stdout_;
  std::string stderr_;
};

}  // namespace velk
