#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "decode/decode_error.h"
#include "framework/framework_error.h"
#include "util/error.h"
#include "util/file_error.h"
#include "util/io_error.h"
#include "util/walk_error.h"

namespace velk {

/// The error of the Java plugins (Ant and Maven). It leaves them boxed in
/// `FrameworkError::Plugin` (`wrap_java_error`). Move-only: the Java bridge's
/// error and the framework error it may hold are owned.
class JavaRunError final : public Error {
 public:
  enum class Kind {
    InvalidUtf8Path,
    NoJavaHome,
    InvalidExercise,
    JarWrite,
    CacheDir,
    JavaBridge,
    JavaBridgePanic,
    WalkDir,
    Json,
    FileError,
    Velk,
    /// `mvn` cannot be run and this build carries no Maven distribution.
    NoMaven,
  };

  using Path = std::filesystem::path;

  static JavaRunError invalid_utf8_path(Path path);
  static JavaRunError no_java_home();
  static JavaRunError invalid_exercise(Path path);
  /// The directory that the carried archive was unpacked into.
  static JavaRunError jar_write(Path path, IoError error);
  static JavaRunError cache_dir();
  /// What Java printed to its standard output and error up to the failure,
  /// when it was collected; the bridge's own error as the cause.
  static JavaRunError java_bridge(std::optional<std::string> stdout_text,
                                  std::optional<std::string> stderr_text, BoxedError source);
  static JavaRunError java_bridge_panic(std::string message);
  static JavaRunError walk_dir(WalkError error);
  /// The results file and the JSON reader's error.
  static JavaRunError json(Path path, DecodeError error);
  static JavaRunError file_error(velk::FileError error);
  static JavaRunError velk(FrameworkError error);
  static JavaRunError no_maven();

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The path of `InvalidUtf8Path`, `InvalidExercise`, `JarWrite` and `Json`.
  [[nodiscard]] const Path& path() const { return path_; }
  /// The `FileError` held by `FileError`, else nullptr.
  [[nodiscard]] const velk::FileError* file_error_value() const;
  /// The framework error held by `Velk`, else nullptr.
  [[nodiscard]] const FrameworkError* framework_error() const;

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, IoError, WalkError, DecodeError, velk::FileError,
                               FrameworkError, BoxedError>;

  JavaRunError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  // JavaBridge: the captured outputs. JavaBridgePanic: the panic's message
  // in `text_`.
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
  std::string text_;
};

/// The framework error `Plugin` owning the Java error, which becomes its cause.
[[nodiscard]] FrameworkError wrap_java_error(JavaRunError error);

}  // namespace velk
