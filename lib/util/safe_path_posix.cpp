/*
 * Checks that writes below a root directory cannot leave it through links. check_parents rejects
 * ".." and root components, then walks the parent directories from the root down with lstat,
 * stopping at the first one that is missing or not a directory. Each link it meets goes to
 * check_link, which compares the link's fully resolved target against the root, resolved once and
 * then cached.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "util/safe_path.h"
#include "util/text.h"

namespace velk {

namespace {

IoError refused(std::string text) {
  return IoError::custom(IoErrorKind::InvalidInput, std::move(text));
}

// A prefix match alone is not enough: with root "/a/b", the path "/a/bc" starts with the root, but
// the next character is 'c', not '/', so it lies outside.
bool lies_inside(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

}  // namespace

std::expected<void, IoError> SafeRoot::check_parents(const std::filesystem::path& relative) {
  std::vector<std::filesystem::path> names;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.has_root_directory()) {
      return std::unexpected(
          refused(fmt::format("{} climbs out of {}", display_path(relative), display_path(root_))));
    }
    names.push_back(part);
  }
  std::filesystem::path current = root_;
  // The condition i + 1 skips the last component, which is the entry to be written itself.
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    current /= names[i];
    struct stat st {};
    // What cannot be looked at is created (or fails to be) by the writer
    // itself; nothing below a missing directory can be a link yet.
    if (::lstat(current.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
      if (auto inside = check_link(current); !inside) return inside;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return {};
  }
  return {};
}

std::expected<void, IoError> SafeRoot::check_link(const std::filesystem::path& link) {
  const auto leads_out = [&] {
    return refused(
        fmt::format("{} is a link that leads out of {}", display_path(link), display_path(root_)));
  };
  if (!canonical_root_) {
    // realpath with a null buffer allocates its result, which std::free then releases.
    std::unique_ptr<char, void (*)(void*)> root(::realpath(root_.c_str(), nullptr), std::free);
    if (!root) return std::unexpected(IoError::last_os_error());
    canonical_root_ = root.get();
  }
  std::unique_ptr<char, void (*)(void*)> target(::realpath(link.c_str(), nullptr), std::free);
  // A dangling link makes realpath fail, so it counts as leading out.
  if (!target || !lies_inside(target.get(), *canonical_root_)) return std::unexpected(leads_out());
  return {};
}

bool path_is_symlink(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace velk
