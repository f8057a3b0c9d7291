#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "framework/framework_error.h"
#include "plugins/make/make_xml_error.h"
#include "util/error.h"
#include "util/exit_status.h"
#include "util/file_error.h"
#include "util/parse_int.h"

namespace velk {

/// The make plugin's error, shared by its test run and its readers of the
/// valgrind log and the points file. It leaves the plugin boxed in
/// `FrameworkError::Plugin`, whatever the variant. `ParseIntError` and
/// `Velk` read exactly like the error they hold.
class MakeRunError final : public Error {
 public:
  enum class Kind {
    RunningTests,
    RunningTestsWithValgrind,
    NoPidsInValgrindLogs,
    XmlParseError,
    ParseIntError,
    FileError,
    Velk,
  };

  using Path = std::filesystem::path;

  /// The plain make target failed: its status and decoded standard error.
  static MakeRunError running_tests(ExitStatus status, std::string stderr_text);
  /// The valgrind make target failed: its status and decoded standard error.
  static MakeRunError running_tests_with_valgrind(ExitStatus status, std::string stderr_text);
  static MakeRunError no_pids_in_valgrind_logs();
  /// The results file and the XML reader's error.
  static MakeRunError xml_parse_error(Path path, MakeXmlError error);
  static MakeRunError parse_int_error(velk::ParseIntError error);
  static MakeRunError file_error(velk::FileError error);
  static MakeRunError velk(FrameworkError error);

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The exit status of the two `RunningTests` variants.
  [[nodiscard]] const ExitStatus& status() const { return status_; }
  /// The standard error of the two `RunningTests` variants.
  [[nodiscard]] const std::string& stderr_text() const { return stderr_; }
  /// The path of `XmlParseError`.
  [[nodiscard]] const Path& path() const { return path_; }
  /// The framework error of `Velk`, else nullptr.
  [[nodiscard]] const FrameworkError* framework_error() const {
    return std::get_if<FrameworkError>(&payload_);
  }
  /// The file error of `FileError`, else nullptr.
  [[nodiscard]] const velk::FileError* file_error() const {
    return std::get_if<velk::FileError>(&payload_);
  }
  /// The reader's error of `XmlParseError`, else nullptr.
  [[nodiscard]] const MakeXmlError* xml_error() const {
    return std::get_if<MakeXmlError>(&payload_);
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, MakeXmlError, velk::ParseIntError, velk::FileError,
                               FrameworkError>;

  MakeRunError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  ExitStatus status_ = ExitStatus::undetermined();
  std::string stderr_;
  Path path_;
};

/// Boxes any `MakeRunError` into `FrameworkError::Plugin`; `Velk` is not
/// unwrapped back into the framework error it holds.
[[nodiscard]] FrameworkError wrap_make_error(MakeRunError error);

}  // namespace velk
