#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "util/io_error.h"

namespace velk {

/// A directory that writes below it must not leave through a link that
/// stands inside it. Archive paths never name a link of their own (we never
/// create one), but a directory being updated may already hold some.
class SafeRoot {
 public:
  explicit SafeRoot(std::filesystem::path root) : root_(std::move(root)) {}

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  /// Succeeds when writing `relative` below the root, its missing parents
  /// included, stays inside: every directory in front of the last component,
  /// looked at from the root down without following links, is missing, a
  /// directory, or a link that resolves to a place inside the root. A link
  /// that leads out (or nowhere), a ".." or a root component fails with
  /// `InvalidInput`, naming the offending path. Nothing is written.
  std::expected<void, IoError> check_parents(const std::filesystem::path& relative);

 private:
  std::expected<void, IoError> check_link(const std::filesystem::path& link);

  std::filesystem::path root_;
  // The root with every link resolved, made when the first link is met.
  std::optional<std::string> canonical_root_;
};

/// True when the path itself is a symbolic link (never followed).
[[nodiscard]] bool path_is_symlink(const std::filesystem::path& path);

/// True when something stands at the path, a dangling link included.
[[nodiscard]] bool exists_no_follow(const std::filesystem::path& path);

}  // namespace velk
