#pragma once

// The per-user folders that the library keeps its files in. On Linux they
// are the XDG base directories.

#include <filesystem>
#include <optional>

namespace velk::platform {

/// The user's home directory: $HOME when set and not empty, else the
/// password database's entry; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

/// The user's roaming settings folder: $XDG_CONFIG_HOME when it is an
/// absolute path, else "~/.config"; none without a home directory.
std::optional<std::filesystem::path> roaming_config_dir();

/// The user's local data folder: $XDG_DATA_HOME when it is an absolute path,
/// else "~/.local/share"; none without a home directory.
std::optional<std::filesystem::path> local_data_dir();

}  // namespace velk::platform
