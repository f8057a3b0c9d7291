/*
 * Renders FileError in its two text forms. message() names the operation and its paths through
 * display_path and leaves out the cause, which source() hands out from whichever alternative of
 * the cause variant is held. debug() prints the name from kind_name with quoted paths and the
 * cause's debug form. The kind alone decides which fields each form reads, so each factory must
 * store what its kind's case here expects.
 */
#include "util/file_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

namespace {

std::string_view kind_name(FileError::Kind kind) {
  using K = FileError::Kind;
  switch (kind) {
    case K::FileOpen: return "FileOpen";
    case K::FileRead: return "FileRead";
    case K::FileWrite: return "FileWrite";
    case K::FileCreate: return "FileCreate";
    case K::FileRemove: return "FileRemove";
    case K::FileCopy: return "FileCopy";
    case K::TempFile: return "TempFile";
    case K::DirRead: return "DirRead";
    case K::DirCreate: return "DirCreate";
    case K::DirRemove: return "DirRemove";
    case K::Rename: return "Rename";
    case K::NoFileName: return "NoFileName";
    case K::UnexpectedFile: return "UnexpectedFile";
    case K::WriteError: return "WriteError";
    case K::Canonicalize: return "Canonicalize";
    case K::FdLock: return "FdLock";
    case K::InvalidLockPath: return "InvalidLockPath";
    case K::Walkdir: return "Walkdir";
  }
  // Reached only for a Kind value outside the listed enumerators, such as one made by a cast.
  return "?";
}

}  // namespace

std::string FileError::message() const {
  using K = Kind;
  const std::string p = display_path(path_);
  switch (kind_) {
    case K::FileOpen: return fmt::format("Failed to open file at {}", p);
    case K::FileRead: return fmt::format("Failed to read file at {}", p);
    case K::FileWrite: return fmt::format("Failed to write file at {}", p);
    case K::FileCreate: return fmt::format("Failed to create file at {}", p);
    case K::FileRemove: return fmt::format("Failed to remove file at {}", p);
    // FileCopy and Rename are the only kinds with a second path, held in to_.
    case K::FileCopy: return fmt::format("Failed to copy file from {} to {}", p, display_path(to_));
    case K::TempFile: return "Failed to create temporary file";
    case K::DirRead: return fmt::format("Failed to read directory at {}", p);
    case K::DirCreate: return fmt::format("Failed to create directory at {}", p);
    case K::DirRemove: return fmt::format("Failed to remove directory at {}", p);
    case K::Rename: return fmt::format("Failed to rename file {} to {}", p, display_path(to_));
    case K::NoFileName: return fmt::format("Path {} has no file name", p);
    case K::UnexpectedFile: return fmt::format("Expected {} to be a directory, but it was a file", p);
    case K::WriteError: return "Failed to write data";
    case K::Canonicalize: return fmt::format("Failed to canonicalize path {}", p);
    case K::FdLock: return fmt::format("Failed to lock file at path {}", p);
    case K::InvalidLockPath: return fmt::format("Failed to lock {}: not a file or directory", p);
    case K::Walkdir: return "Directory walk error";
  }
  return {};
}

const Error* FileError::source() const {
  // A shared cause, from the BoxedError form of file_create, is lent as a raw pointer that stays
  // valid while any copy of this error still holds it.
  if (const auto* io = std::get_if<IoError>(&cause_)) return io;
  if (const auto* walk = std::get_if<WalkError>(&cause_)) return walk;
  if (const auto* other = std::get_if<std::shared_ptr<const Error>>(&cause_)) return other->get();
  return nullptr;
}

std::string FileError::debug() const {
  using K = Kind;
  const std::string name(kind_name(kind_));
  switch (kind_) {
    case K::FileCopy:
    case K::Rename:
      // file_copy and rename always store an IoError, so io_error() is not null here.
      return fmt::format("{} {{ from: {}, to: {}, source: {} }}", name, quoted_path(path_), quoted_path(to_),
                         io_error()->debug());
    // temp_file and write_error also always store an IoError.
    case K::TempFile:
    case K::WriteError: return fmt::format("{}({})", name, io_error()->debug());
    case K::NoFileName:
    case K::UnexpectedFile:
    // These three kinds are built without a cause, so only the path is printed.
    case K::InvalidLockPath: return fmt::format("{}({})", name, quoted_path(path_));
    case K::Walkdir: return fmt::format("{}({})", name, std::get<WalkError>(cause_).debug());
    default:
      // Every remaining kind stores a path and a cause. FileCreate may hold a shared boxed error
      // instead of an IoError, so source() is used here rather than io_error().
      return fmt::format("{}({}, {})", name, quoted_path(path_), source()->debug());
  }
}

}  // namespace velk
