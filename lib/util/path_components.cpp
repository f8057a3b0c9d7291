/*
 * Splits a path's native text into components, with '/' and '\' both treated as separators, and
 * builds comparison, file-name, extension and join helpers on that split. The components are views
 * into the path's own storage, so the view returned by path_file_name stays valid only while its
 * argument lives.
 */
#include "util/path_components.h"

#include <algorithm>
#include <optional>
#include <string>

namespace velk {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::vector<std::string_view> path_components(const std::filesystem::path& path) {
  const std::string_view text(path.native());
  std::vector<std::string_view> components;
  size_t i = 0;
  // Only a separator in the first position becomes the root component; later ones are skipped, so
  // "//a" gives the root and then "a".
  if (!text.empty() && is_separator(text[0])) {
    components.push_back(kRootComponent);
    i = 1;
  }
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    // Only trailing separators leave start equal to i here, which ends the loop without adding an
    // empty component.
    if (start == i) break;
    const std::string_view component = text.substr(start, i - start);
    // Only a leading "." means something (a path relative to the current
    // directory); elsewhere it names the directory it stands in.
    if (component == "." && start != 0) continue;
    components.push_back(component);
  }
  return components;
}

bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& entry) {
  const auto p = path_components(path);
  const auto e = path_components(entry);
  // Components compare whole: "a/b/c" lies under "a\b", but "a/bc" does not lie under "a/b".
  return e.size() <= p.size() && std::equal(e.begin(), e.end(), p.begin());
}

bool path_equals(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

std::optional<std::string_view> path_file_name(const std::filesystem::path& path) {
  const auto components = path_components(path);
  if (components.empty()) return std::nullopt;
  const std::string_view last = components.back();
  // A normal component never holds a separator, so only the root reads "\".
  if (last == "." || last == ".." || last == kRootComponent) return std::nullopt;
  return last;
}

bool path_has_extension(const std::filesystem::path& path, std::string_view extension) {
  const auto name = path_file_name(path);
  if (!name) return false;
  const size_t dot = name->rfind('.');
  // A dot at index 0, as in ".profile", means no extension; "a.tar.gz" yields "gz".
  if (dot == std::string_view::npos || dot == 0) return false;
  return name->substr(dot + 1) == extension;
}

std::filesystem::path path_from_components(std::span<const std::string_view> components) {
  std::string text;
  for (size_t i = 0; i < components.size(); ++i) {
    // The root is recognised only in first position; the same text later in the list is appended
    // as an ordinary component.
    if (i == 0 && components[i] == kRootComponent) {
      text += '/';
      continue;
    }
    // A '/' goes only between components, and none after the root's own '/', so the root followed
    // by "a" gives "/a".
    if (!text.empty() && text.back() != '/') text += '/';
    text += components[i];
  }
  return std::filesystem::path(std::move(text));
}

}  // namespace velk
