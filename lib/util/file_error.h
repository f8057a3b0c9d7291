#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "util/io_error.h"
#include "util/walk_error.h"

namespace velk {

/// The error of every file operation of the library: one variant per
/// operation, naming the path or paths involved. Its message never contains
/// the wrapped error's text; that is the cause.
class FileError final : public Error {
 public:
  enum class Kind {
    FileOpen,
    FileRead,
    FileWrite,
    FileCreate,
    FileRemove,
    FileCopy,
    TempFile,
    DirRead,
    DirCreate,
    DirRemove,
    Rename,
    NoFileName,
    UnexpectedFile,
    WriteError,
    Canonicalize,
    FdLock,
    InvalidLockPath,
    Walkdir,
  };

  using Path = std::filesystem::path;

  static FileError file_open(Path path, IoError e) { return {Kind::FileOpen, std::move(path), {}, std::move(e)}; }
  static FileError file_read(Path path, IoError e) { return {Kind::FileRead, std::move(path), {}, std::move(e)}; }
  static FileError file_write(Path path, IoError e) { return {Kind::FileWrite, std::move(path), {}, std::move(e)}; }
  static FileError file_create(Path path, IoError e) { return {Kind::FileCreate, std::move(path), {}, std::move(e)}; }
  /// The file was to come into being through another step (a temporary file
  /// renamed over it) whose own error is the cause.
  static FileError file_create(Path path, BoxedError e) {
    return {Kind::FileCreate, std::move(path), {}, std::shared_ptr<const Error>(std::move(e))};
  }
  static FileError file_remove(Path path, IoError e) { return {Kind::FileRemove, std::move(path), {}, std::move(e)}; }
  static FileError file_copy(Path from, Path to, IoError e) {
    return {Kind::FileCopy, std::move(from), std::move(to), std::move(e)};
  }
  static FileError temp_file(IoError e) { return {Kind::TempFile, {}, {}, std::move(e)}; }
  static FileError dir_read(Path path, IoError e) { return {Kind::DirRead, std::move(path), {}, std::move(e)}; }
  static FileError dir_create(Path path, IoError e) { return {Kind::DirCreate, std::move(path), {}, std::move(e)}; }
  static FileError dir_remove(Path path, IoError e) { return {Kind::DirRemove, std::move(path), {}, std::move(e)}; }
  static FileError rename(Path from, Path to, IoError e) {
    return {Kind::Rename, std::move(from), std::move(to), std::move(e)};
  }
  static FileError no_file_name(Path path) { return {Kind::NoFileName, std::move(path), {}, {}}; }
  static FileError unexpected_file(Path path) { return {Kind::UnexpectedFile, std::move(path), {}, {}}; }
  static FileError write_error(IoError e) { return {Kind::WriteError, {}, {}, std::move(e)}; }
  static FileError canonicalize(Path path, IoError e) {
    return {Kind::Canonicalize, std::move(path), {}, std::move(e)};
  }
  static FileError fd_lock(Path path, IoError e) { return {Kind::FdLock, std::move(path), {}, std::move(e)}; }
  static FileError invalid_lock_path(Path path) { return {Kind::InvalidLockPath, std::move(path), {}, {}}; }
  static FileError walkdir(WalkError e) { return {Kind::Walkdir, {}, {}, std::move(e)}; }

  [[nodiscard]] Kind kind() const { return kind_; }
  /// The (first) path, empty for the variants without one.
  [[nodiscard]] const Path& path() const { return path_; }
  /// The second path of `FileCopy` and `Rename`.
  [[nodiscard]] const Path& to() const { return to_; }
  /// The system error, for the variants that wrap one directly.
  [[nodiscard]] const IoError* io_error() const { return std::get_if<IoError>(&cause_); }

  [[nodiscard]] std::string message() const override;
  [[nodiscard]] const Error* source() const override;
  [[nodiscard]] std::string debug() const override;

 private:
  FileError(Kind kind, Path path, Path to,
            std::variant<std::monostate, IoError, WalkError, std::shared_ptr<const Error>> cause)
      : kind_(kind), path_(std::move(path)), to_(std::move(to)), cause_(std::move(cause)) {}

  Kind kind_;
  Path path_;
  Path to_;
  // Shared, not owned alone: the error stays a copyable value.
  std::variant<std::monostate, IoError, WalkError, std::shared_ptr<const Error>> cause_;
};

}  // namespace velk
