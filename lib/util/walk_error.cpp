/*
 * Builds the walker's errors and renders them as text: one kind holds an I/O error with an
 * optional path, the other a link loop from a child path to an ancestor, and whether `io_` is set
 * decides which. `message` shows paths in display form; `debug` shows them quoted.
 */
#include "util/walk_error.h"

#include <fmt/format.h>

#include "util/text.h"

namespace velk {

WalkError WalkError::io(std::optional<std::filesystem::path> path, IoError error) {
  WalkError e;
  e.path_ = std::move(path);
  e.io_ = std::move(error);
  return e;
}

// Leaves `io_` empty, which is what makes `message` and `debug` print the loop form.
WalkError WalkError::loop(std::filesystem::path child, std::filesystem::path ancestor) {
  WalkError e;
  e.path_ = std::move(child);
  e.ancestor_ = std::move(ancestor);
  return e;
}

std::string WalkError::message() const {
  if (io_) {
    if (path_) return fmt::format("IO error for operation on {}: {}", display_path(*path_), io_->message());
    return io_->message();
  }
  return fmt::format("File system loop found: {} points to an ancestor {}", display_path(*path_),
                     display_path(*ancestor_));
}

std::string WalkError::debug() const {
  if (io_) {
    // Doubled braces print as literal braces in fmt; depth is always written as 0.
    return fmt::format("Error {{ depth: 0, inner: Io {{ path: {}, err: {} }} }}",
                       path_ ? fmt::format("Some({})", quoted_path(*path_)) : "None", io_->debug());
  }
  return fmt::format("Error {{ depth: 0, inner: Loop {{ ancestor: {}, child: {} }} }}",
                     quoted_path(*ancestor_), quoted_path(*path_));
}

}  // namespace velk
