#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "decode/record.h"
#include "decode/toml_value.h"
#include "decode/toml_writer.h"
#include "velkit/facade_error.h"

// The library's settings file, "config.toml", one per client name in the
// settings directory "velk-{client name}":
//
//   projects_dir = "/home/u/.local/share/velk/velkterm"
//   organization = "hy"
//
//   [some-table]
//   key = "value"
//
// The projects directory (also read as "projects-dir") and any number of
// free keys, which the library keeps but does not interpret.

namespace velk {

/// The settings of one client, as loaded from or created at `location`.
struct VelkConfig {
  using Settings = std::map<std::string, TomlValue, std::less<>>;

  /// Where the settings were loaded from; saving writes there.
  std::filesystem::path location;
  std::filesystem::path projects_dir;
  /// The free keys, in ascending byte order.
  Settings settings;

  [[nodiscard]] const std::filesystem::path& get_projects_dir() const { return projects_dir; }
  /// The value under `key`, or null.
  [[nodiscard]] const TomlValue* get_setting(std::string_view key) const;
  /// Stores `value` under `key` and returns what was there before.
  std::optional<TomlValue> insert_setting(std::string key, TomlValue value);
  /// Removes the key and returns its value; none when it was absent.
  std::optional<TomlValue> remove_setting(std::string_view key);

  /// The file's record: `projects_dir` (or `projects-dir`) and the rest.
  static const RecordDesc& describe();

  friend bool operator==(const VelkConfig&, const VelkConfig&) = default;
};

/// The settings directory of a client: `VELKIT_CONFIG_DIR` (when set and
/// UTF-8) or else the user's roaming settings folder, joined with
/// "velk-{client name}". `NoConfigDir` without either.
std::expected<std::filesystem::path, FacadeError> velk_config_dir(std::string_view client_name);

/// `velk_config_dir` joined with "config.toml".
std::expected<std::filesystem::path, FacadeError> velk_config_location(
    std::string_view client_name);

/// The default projects directory: `VELKIT_DEFAULT_PROJECTS_DIR` (when set
/// and UTF-8) or else the local data folder joined with "velk", then joined
/// with the client name ("editor" for "editor_plugin"). `NoLocalDataDir`.
std::expected<std::filesystem::path, FacadeError> default_projects_dir(
    std::string_view client_name);

/// Loads the settings at `location` under the file's lock. A missing or
/// unreadable file is replaced by the defaults; so is one that does not
/// decode, after its content has been kept as "{location}.bak" when it can
/// be (the five newest contents are kept, the older ones as
/// "{location}.bak.1" to ".bak.4"). Makes sure the projects directory
/// exists. Fails when the file cannot be locked or read, or the defaults or
/// the projects directory cannot be written.
std::expected<VelkConfig, FacadeError> load_velk_config(std::string_view client_name,
                                                        std::filesystem::path location);

/// Writes the defaults of the client to `location` under the file's lock
/// and returns them; creates the settings and projects directories.
std::expected<VelkConfig, FacadeError> init_velk_config(std::string_view client_name,
                                                        std::filesystem::path location);

/// Replaces the file at the settings' location by a temporary file beside
/// it. `NoParentDir`, `FileError`, `TomlSerialize` or `PersistTempFile`; the
/// old file stays whole on every failure.
std::expected<void, FacadeError> save_velk_config(const VelkConfig& config);

/// The settings as the file's text: `projects_dir` first, then the free keys.
/// Fails on a path or text that is not UTF-8, and on a free key that would
/// clash with the projects directory's key.
std::expected<std::string, TomlWriteError> serialize_velk_config(const VelkConfig& config);

}  // namespace velk
