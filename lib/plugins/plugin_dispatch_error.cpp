/*
 * Renders a dispatch error by its kind: a message, the cause handed on to error chains, and a
 * debug form. `Velk` and `Walkdir` delegate all three to the wrapped error. `PluginNotFound` has
 * two payload shapes, a bare path or a `NotFound` that also carries the settings error.
 */
#include "plugins/plugin_dispatch_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

std::string PluginDispatchError::message() const {
  switch (kind_) {
    case Kind::PluginNotFound:
      // `path()` is non-null for both `PluginNotFound` payloads, so this dereference holds
      // whichever constructor made the error.
      return fmt::format("No matching plugin found for {}", display_path(*path()));
    case Kind::PluginNotFoundInArchive:
      return "No matching plugin found in archive.";
    case Kind::Velk:
      return std::get<FrameworkError>(payload_).message();
    case Kind::Walkdir:
      return std::get<WalkError>(payload_).message();
  }
  return {};
}

const Error* PluginDispatchError::source() const {
  switch (kind_) {
    case Kind::PluginNotFound:
      // Only the form built with a settings error has a cause; the bare path form gives none.
      if (const auto* found = std::get_if<NotFound>(&payload_)) return &found->settings_error;
      return nullptr;
    case Kind::PluginNotFoundInArchive:
      return nullptr;
    case Kind::Velk:
      return std::get<FrameworkError>(payload_).source();
    case Kind::Walkdir:
      return std::get<WalkError>(payload_).source();
  }
  return nullptr;
}

std::string PluginDispatchError::debug() const {
  switch (kind_) {
    case Kind::PluginNotFound:
      if (const auto* found = std::get_if<NotFound>(&payload_)) {
        return fmt::format("PluginNotFound({}, {})", quoted_path(found->dir),
                           found->settings_error.debug());
      }
      return fmt::format("PluginNotFound({})", quoted_path(*path()));
    case Kind::PluginNotFoundInArchive:
      return "PluginNotFoundInArchive";
    case Kind::Velk:
      return fmt::format("Velk({})", std::get<FrameworkError>(payload_).debug());
    case Kind::Walkdir:
      return fmt::format("Walkdir({})", std::get<WalkError>(payload_).debug());
  }
  return {};
}

}  // namespace velk
