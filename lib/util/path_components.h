#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velk {

/// The text of the root component: a path that starts with a separator.
inline constexpr std::string_view kRootComponent = "\\";

/// The components of a path inside an exercise or an archive, with "/" and
/// "\" both separators: repeated and trailing separators and "." components
/// other than a leading one are dropped, ".." stays, and a leading separator
/// is the root component `kRootComponent`. The views point into `path`.
[[nodiscard]] std::vector<std::string_view> path_components(const std::filesystem::path& path);
std::vector<std::string_view> path_components(std::filesystem::path&&) = delete;

/// True when the components of `entry` are the first components of `path`;
/// an entry without components covers every path.
[[nodiscard]] bool path_lies_under(const std::filesystem::path& path,
                                   const std::filesystem::path& entry);

/// True when both paths have the same components, whatever their separators.
[[nodiscard]] bool path_equals(const std::filesystem::path& a, const std::filesystem::path& b);

/// The last component's text, none for a path without one or one that ends
/// in "." or "..".
[[nodiscard]] std::optional<std::string_view> path_file_name(const std::filesystem::path& path);
std::optional<std::string_view> path_file_name(std::filesystem::path&&) = delete;

/// True when the text after the last "." of the file name is exactly
/// `extension`; a name whose only "." is its first character has none.
[[nodiscard]] bool path_has_extension(const std::filesystem::path& path,
                                      std::string_view extension);

/// The components joined with "/"; a root component becomes a leading "/".
[[nodiscard]] std::filesystem::path path_from_components(
    std::span<const std::string_view> components);

}  // namespace velk
