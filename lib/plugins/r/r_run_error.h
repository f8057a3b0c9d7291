#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "decode/decode_error.h"
#include "framework/framework_error.h"
#include "util/error.h"
#include "util/file_error.h"

namespace velk {

/// The R plugin's error; it leaves the plugin boxed in `FrameworkError::Plugin`.
/// `Velk` shows "Error" and names the framework error as its cause.
class RRunError final : public Error {
 public:
  enum class Kind {
    JsonDeserialize,
    MissingTestResults,
    FileError,
    Velk,
  };

  using Path = std::filesystem::path;

  /// The results file and the JSON reader's error.
  static RRunError json_deserialize(Path path, DecodeError error);
  /// The run's standard output and error, decoded.
  static RRunError missing_test_results(Path path, std::string stdout_text,
                                        std::string stderr_text);
  static RRunError file_error(velk::FileError error);
  static RRunError velk(FrameworkError error);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The path of `JsonDeserialize` and `MissingTestResults`.
  [[nodiscard]] const Path& path() const { return path_; }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, DecodeError, velk::FileError, FrameworkError>;

  RRunError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  std::string stdout_;
  std::string stderr_;
};

}  // namespace velk
