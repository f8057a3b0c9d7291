#pragma once

#include <filesystem>
#include <variant>

#include "framework/child_command_error.h"
#include "util/file_error.h"
#include "util/walk_error.h"

namespace velk {

/// The one error type of the exercise framework core and the shared plugin
/// algorithms. Plugins box their own errors into `Plugin`. `Yaml`, `ZipError`
/// and `WalkDir` are transparent: they show the wrapped error's message and
/// hand on that error's cause.
class FrameworkError final : public Error {
 public:
  enum class Kind {
    Seek,
    ZipRead,
    ZipReadFile,
    ZipWrite,
    ZipName,
    TarRead,
    TarWrite,
    ZstdRead,
    ZstdWrite,
    InvalidUtf8,
    ReadLine,
    Canonicalize,
    FileNotInProject,
    PointParse,
    NoProjectDirInArchive,
    ProjectDirInvalidUtf8,
    YamlDeserialize,
    Plugin,
    Command,
    FileError,
    Yaml,
    ZipError,
    WalkDir,
  };

  using Path = std::filesystem::path;

  static FrameworkError seek(IoError e) { return {Kind::Seek, std::move(e)}; }
  static FrameworkError zip_read(IoError e) { return {Kind::ZipRead, std::move(e)}; }
  static FrameworkError zip_read_file(Path path, IoError e) { return {Kind::ZipReadFile, std::move(e), std::move(path)}; }
  static FrameworkError zip_write(Path path, IoError e) { return {Kind::ZipWrite, std::move(e), std::move(path)}; }
  /// `name` is the raw entry name, shown unchanged.
  static FrameworkError zip_name(std::string name) { return {Kind::ZipName, {}, {}, {}, std::move(name)}; }
  static FrameworkError tar_read(IoError e) { return {Kind::TarRead, std::move(e)}; }
  static FrameworkError tar_write(IoError e) { return {Kind::TarWrite, std::move(e)}; }
  static FrameworkError zstd_read(IoError e) { return {Kind::ZstdRead, std::move(e)}; }
  static FrameworkError zstd_write(IoError e) { return {Kind::ZstdWrite, std::move(e)}; }
  static FrameworkError invalid_utf8(Path path) { return {Kind::InvalidUtf8, {}, std::move(path)}; }
  static FrameworkError read_line(IoError e) { return {Kind::ReadLine, std::move(e)}; }
  static FrameworkError canonicalize(Path path, IoError e) { return {Kind::Canonicalize, std::move(e), std::move(path)}; }
  static FrameworkError file_not_in_project(Path file, Path root) {
    return {Kind::FileNotInProject, {}, std::move(file), std::move(root)};
  }
  /// `error` is the points-parse error.
  static FrameworkError point_parse(Path path, BoxedError error) {
    return {Kind::PointParse, std::move(error), std::move(path)};
  }
  static FrameworkError no_project_dir_in_archive() { return {Kind::NoProjectDirInArchive, {}}; }
  static FrameworkError project_dir_invalid_utf8(Path path) { return {Kind::ProjectDirInvalidUtf8, {}, std::move(path)}; }
  /// `error` is the YAML error with its field path.
  static FrameworkError yaml_deserialize(Path path, BoxedError error) {
    return {Kind::YamlDeserialize, std::move(error), std::move(path)};
  }
  /// Boxes a plugin's own error; it becomes this error's cause.
  static FrameworkError plugin(BoxedError error) { return {Kind::Plugin, std::move(error)}; }
  template <typename E>
    requires std::derived_from<E, Error>
  static FrameworkError plugin(E error) {
    return plugin(box_error(std::move(error)));
  }
  static FrameworkError command(ChildCommandError e) { return {Kind::Command, std::move(e)}; }
  static FrameworkError file_error(velk::FileError e) { return {Kind::FileError, std::move(e)}; }
  /// The YAML reader's own error, shown transparently.
  static FrameworkError yaml(BoxedError error) { return {Kind::Yaml, std::move(error)}; }
  /// The zip reader's error, shown transparently.
  static FrameworkError zip_error(BoxedError error) { return {Kind::ZipError, std::move(error)}; }
  static FrameworkError walk_dir(WalkError e) { return {Kind::WalkDir, std::move(e)}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const Path& path() const { return path_; }
  [[nodiscard]] const IoError* io_error() const { return std::get_if<IoError>(&payload_); }
  [[nodiscard]] const ChildCommandError* child_command_error() const {
    return std::get_if<ChildCommandError>(&payload_);
  }
  [[nodiscard]] const velk::FileError* file_error() const { return std::get_if<velk::FileError>(&payload_); }
  [[nodiscard]] const WalkError* walk_error() const { return std::get_if<WalkError>(&payload_); }
  /// The boxed error of `Plugin`, `PointParse`, `YamlDeserialize`, `Yaml` and `ZipError`.
  [[nodiscard]] const Error* boxed() const {
    const auto* b = std::get_if<BoxedError>(&payload_);
    return b ? b->get() : nullptr;
  }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  using Payload = std::variant<std::monostate, IoError, ChildCommandError, velk::FileError, WalkError, BoxedError>;

  FrameworkError(Kind kind, Payload payload, Path path = {}, Path path2 = {}, std::string text = {})
      : kind_(kind),
        payload_(std::move(payload)),
        path_(std::move(path)),
        path2_(std::move(path2)),
        text_(std::move(text)) {}

  Kind kind_;
  Payload payload_;
  Path path_;
  Path path2_;
  std::string text_;
};

}  // namespace velk
