#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "decode/decode_error.h"
#include "framework/framework_error.h"
#include "util/error.h"
#include "util/file_error.h"
#include "util/io_error.h"
#include "util/parse_int.h"

namespace velk {

/// The Python 3 plugin's error; it leaves the plugin boxed in
/// `FrameworkError::Plugin`. `Velk` shows "Error" and names the framework
/// error as its cause.
class Python3RunError final : public Error {
 public:
  enum class Kind {
    Canonicalize,
    Deserialize,
    VersionPrintError,
    VersionParseError,
    OldPythonVersion,
    UnexpectedHmac,
    InvalidHmac,
    MissingTestResults,
    FileError,
    Velk,
  };

  using Path = std::filesystem::path;

  /// The exercise directory as the caller gave it, and the system's error.
  static Python3RunError canonicalize(Path path, IoError error);
  /// The results file and the JSON reader's error.
  static Python3RunError deserialize(Path path, DecodeError error);
  /// `output` is the interpreter's whole decoded output.
  static Python3RunError version_print_error(std::string output);
  static Python3RunError version_parse_error(std::string output, ParseIntError error);
  /// Both versions as "major.minor.patch".
  static Python3RunError old_python_version(std::string found, std::string minimum_required);
  static Python3RunError unexpected_hmac();
  static Python3RunError invalid_hmac();
  /// The run's standard output and error, decoded.
  static Python3RunError missing_test_results(Path path, std::string stdout_text,
                                              std::string stderr_text);
  static Python3RunError file_error(velk::FileError error);
  static Python3RunError velk(FrameworkError error);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The path of `Canonicalize`, `Deserialize` and `MissingTestResults`.
  [[nodiscard]] const Path& path() const { return path_; }
  /// The framework error of `Velk`, else nullptr.
  [[nodiscard]] const FrameworkError* framework_error() const {
    return std::get_if<FrameworkError>(&payload_);
  }
  /// The file error of `FileError`, else nullptr.
  [[nodiscard]] const velk::FileError* file_error() const {
    return std::get_if<velk::FileError>(&payload_);
  }
  /// Takes the framework error out of `Velk`; the error is then spent.
  [[nodiscard]] FrameworkError take_framework_error() && {
    return std::get<FrameworkError>(std::move(payload_));
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, IoError, DecodeError, ParseIntError, velk::FileError,
                               FrameworkError>;

  Python3RunError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  // The decoded output of the version errors; `found` of `OldPythonVersion`;
  // stdout of `MissingTestResults`.
  std::string text_;
  // `minimum_required` of `OldPythonVersion`; stderr of `MissingTestResults`.
  std::string text2_;
};

}  // namespace velk
