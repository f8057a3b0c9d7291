/*
 * Renders FrameworkError in its three forms. `message` builds a line for each kind and puts in
 * path_, path2_ or text_ where that kind carries them; for the transparent kinds (Yaml, ZipError,
 * WalkDir) it passes the wrapped error's message straight through. `source` picks the cause: the
 * transparent kinds hand on the wrapped error's own cause, and every other kind gives its payload,
 * or nullptr when there is none. `debug` gives the kind name and then, in a pattern chosen for
 * each kind, the quoted path or text and the payload's debug form.
 */
#include "framework/framework_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

namespace {

// Gives each Kind its enumerator spelling for `debug`; "?" stands for a value outside the
// enumeration.
std::string_view kind_name(FrameworkError::Kind kind) {
  using K = FrameworkError::Kind;
  switch (kind) {
    case K::Seek: return "Seek";
    case K::ZipRead: return "ZipRead";
    case K::ZipReadFile: return "ZipReadFile";
    case K::ZipWrite: return "ZipWrite";
    case K::ZipName: return "ZipName";
    case K::TarRead: return "TarRead";
    case K::TarWrite: return "TarWrite";
    case K::ZstdRead: return "ZstdRead";
    case K::ZstdWrite: return "ZstdWrite";
    case K::InvalidUtf8: return "InvalidUtf8";
    case K::ReadLine: return "ReadLine";
    case K::Canonicalize: return "Canonicalize";
    case K::FileNotInProject: return "FileNotInProject";
    case K::PointParse: return "PointParse";
    case K::NoProjectDirInArchive: return "NoProjectDirInArchive";
    case K::ProjectDirInvalidUtf8: return "ProjectDirInvalidUtf8";
    case K::YamlDeserialize: return "YamlDeserialize";
    case K::Plugin: return "Plugin";
    case K::Command: return "Command";
    case K::FileError: return "FileError";
    case K::Yaml: return "Yaml";
    case K::ZipError: return "ZipError";
    case K::WalkDir: return "WalkDir";
  }
  return "?";
}

}  // namespace

std::string FrameworkError::message() const {
  using K = Kind;
  // The path is formatted once, before the switch, even for the kinds that never show it.
  const std::string p = display_path(path_);
  switch (kind_) {
    case K::Seek: return "Failed to seek archive";
    case K::ZipRead: return "Failed to read zip file";
    case K::ZipReadFile: return fmt::format("Failed to read file inside zip archive with path {}", p);
    case K::ZipWrite: return fmt::format("Failed to write file at {} to zip archive", p);
    case K::ZipName: return fmt::format("Invalid name {} in zip", text_);
    case K::TarRead: return "Failed to read tar archive";
    case K::TarWrite: return "Failed to write tar archive";
    case K::ZstdRead: return "Failed to read zstd archive";
    case K::ZstdWrite: return "Failed to write zstd archive";
    case K::InvalidUtf8: return fmt::format("Path {} is not valid UTF-8", p);
    case K::ReadLine: return "Failed to read line";
    case K::Canonicalize: return fmt::format("Failed to canonicalize path {}", p);
    // The only message with two paths: path_ is the file and path2_ the project root, in the order
    // that file_not_in_project stores them.
    case K::FileNotInProject: return fmt::format("File {} not in given project root {}", p, display_path(path2_));
    case K::PointParse: return fmt::format("Error while parsing available points from {}", p);
    case K::NoProjectDirInArchive: return "No project directory found in archive";
    case K::ProjectDirInvalidUtf8:
      return fmt::format("Found project dir in zip, but its path contained invalid UTF-8: {}", p);
    case K::YamlDeserialize: return fmt::format("Failed to deserialize YAML from file at {}", p);
    case K::Plugin: return "Error in plugin";
    case K::Command: return "Failed to run command";
    case K::FileError: return "File IO error";
    case K::Yaml:
    // Yaml and ZipError share this case because both store a BoxedError and show its message in
    // place of a fixed heading.
    case K::ZipError: return transparent_message(std::get<BoxedError>(payload_));
    case K::WalkDir: return std::get<WalkError>(payload_).message();
  }
  return {};
}

const Error* FrameworkError::source() const {
  using K = Kind;
  // The transparent kinds skip one level and return the wrapped error's own cause, because their
  // message has already shown the wrapped error.
  switch (kind_) {
    case K::Yaml:
    case K::ZipError: return transparent_source(std::get<BoxedError>(payload_));
    case K::WalkDir: return std::get<WalkError>(payload_).source();
    default: break;
  }
  // Every other kind gives its payload as the cause: nothing for monostate, the boxed pointee for
  // BoxedError, and the stored error otherwise. Command, for example, gives its ChildCommandError,
  // whose own source is the start IoError.
  return std::visit(
      [](const auto& p) -> const Error* {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, std::monostate>) {
          return nullptr;
        } else if constexpr (std::is_same_v<P, BoxedError>) {
          return p.get();
        } else {
          return &p;
        }
      },
      payload_);
}

std::string FrameworkError::debug() const {
  using K = Kind;
  const std::string name(kind_name(kind_));
  const auto payload_debug = [&]() -> std::string {
    return std::visit(
        [](const auto& p) -> std::string {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, std::monostate>) {
            return {};
          } else if constexpr (std::is_same_v<P, BoxedError>) {
            // An empty box prints "None" and is never dereferenced.
            return p ? p->debug() : std::string("None");
          } else {
            return p.debug();
          }
        },
        payload_);
  };
  switch (kind_) {
    // NoProjectDirInArchive carries nothing, so it prints as the bare name with no parentheses.
    case K::NoProjectDirInArchive: return name;
    case K::ZipName: return fmt::format("{}({})", name, debug_quote(text_));
    case K::InvalidUtf8:
    case K::ProjectDirInvalidUtf8: return fmt::format("{}({})", name, quoted_path(path_));
    case K::FileNotInProject: return fmt::format("{}({}, {})", name, quoted_path(path_), quoted_path(path2_));
    case K::ZipReadFile:
    case K::ZipWrite:
    case K::Canonicalize:
    case K::PointParse:
    case K::YamlDeserialize: return fmt::format("{}({}, {})", name, quoted_path(path_), payload_debug());
    // The remaining kinds, each built from a payload alone, print as Name(payload).
    default: return fmt::format("{}({})", name, payload_debug());
  }
}

}  // namespace velk
