#include "velkit/velk_config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "decode/toml_source.h"
#include "util/error.h"
#include "util/file_lock.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/platform_folders.h"
#include "util/temp_file.h"
#include "util/text.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "velkit::config::velk_config";
constexpr std::string_view kProjectsDirKey = "projects_dir";
constexpr std::string_view kProjectsDirOtherKey = "projects-dir";

// An environment variable counts only when it is set and holds UTF-8.
std::optional<std::string> env_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool read_path(Source& source, fs::path& out) {
  std::string text;
  if (!source.read_string(text)) return false;
  out = fs::path(std::move(text));
  return true;
}

bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<void, FacadeError> ensure_projects_dir(const fs::path& projects_dir) {
  if (metadata_readable(projects_dir)) return {};
  if (auto made = create_dir_all(projects_dir); !made)
    return std::unexpected(FacadeError::file_error(std::move(made.error())));
  return {};
}

// How many contents of reset settings files are kept: "{location}.bak" is
// the newest, "{location}.bak.1" the one before, and so on.
constexpr int kKeptBackups = 5;

fs::path backup_path(const fs::path& location, int age) {
  fs::path backup = location;
  backup += age == 0 ? std::string(".bak") : fmt::format(".bak.{}", age);
  return backup;
}

// Moves each kept content one place older, dropping the oldest, so that
// "{location}.bak" is free for the newest. Stops at the first failure,
// before anything kept could be overwritten.
std::expected<void, FileError> age_backups(const fs::path& location) {
  for (int age = kKeptBackups - 1; age > 0; --age) {
    const fs::path older = backup_path(location, age);
    const fs::path newer = backup_path(location, age - 1);
    if (::rename(newer.c_str(), older.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(FileError::rename(newer, older, IoError::last_os_error()));
  }
  return {};
}

std::expected<void, FacadeError> write_backup(const fs::path& location, std::string_view content,
                                              const fs::path& backup) {
  fs::path dir = location.parent_path();
  if (dir.empty()) dir = ".";
  auto temp = create_named_temp_file_in(dir);
  if (!temp) return std::unexpected(FacadeError::file_error(std::move(temp.error())));
  if (auto w = temp->file().write_all(content); !w)
    return std::unexpected(
        FacadeError::file_error(FileError::file_write(backup, std::move(w.error()))));
  if (auto aged = age_backups(location); !aged)
    return std::unexpected(FacadeError::file_error(std::move(aged.error())));
  if (auto kept = std::move(*temp).persist(backup); !kept)
    return std::unexpected(FacadeError::persist_temp_file(std::move(kept.error())));
  return {};
}

// Keeps the content of a settings file that is about to be reset, so that a
// hand edit gone wrong costs the user nothing. The reset goes ahead when
// the content cannot be kept (a settings directory that is not writable):
// a program that cannot start at all would cost the user more. An empty
// file holds nothing to keep.
void keep_undecodable(const fs::path& location, std::string_view content) {
  if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
  const fs::path backup = backup_path(location, 0);
  if (auto kept = write_backup(location, content, backup); !kept) {
    log(LogLevel::Warn, kTarget,
        "The settings file {} could not be read; its content could not be kept in {} due to {}",
        display_path(location), display_path(backup), error_chain(kept.error()));
    notify_warning(fmt::format(
        "The settings file {} could not be read and was reset; its old content could not be kept: "
        "{}",
        display_path(location), error_chain(kept.error())));
    return;
  }
  log(LogLevel::Warn, kTarget, "The settings file {} could not be read; its content was kept in {}",
      display_path(location), display_path(backup));
  notify_warning(
      fmt::format("The settings file {} could not be read and was reset; its old content is in {}",
                  display_path(location), display_path(backup)));
}

}  // namespace

const TomlValue* VelkConfig::get_setting(std::string_view key) const {
  auto it = settings.find(key);
  return it == settings.end() ? nullptr : &it->second;
}

std::optional<TomlValue> VelkConfig::insert_setting(std::string key, TomlValue value) {
  auto it = settings.find(key);
  if (it == settings.end()) {
    settings.emplace(std::move(key), std::move(value));
    return std::nullopt;
  }
  return std::exchange(it->second, std::move(value));
}

std::optional<TomlValue> VelkConfig::remove_setting(std::string_view key) {
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  TomlValue old = std::move(it->second);
  settings.erase(it);
  return old;
}

const RecordDesc& VelkConfig::describe() {
  static const RecordDesc desc("VelkConfig",
                               {
                                   field<&VelkConfig::projects_dir, &read_path>(kProjectsDirKey)
                                       .or_key(kProjectsDirOtherKey),
                                   flatten<&VelkConfig::settings>(),
                               });
  return desc;
}

std::expected<fs::path, FacadeError> velk_config_dir(std::string_view client_name) {
  fs::path base;
  if (auto dir = env_utf8("VELKIT_CONFIG_DIR")) {
    base = *dir;
  } else if (auto roaming = platform::roaming_config_dir()) {
    base = *roaming;
  } else {
    return std::unexpected(FacadeError::no_config_dir());
  }
  return base / ("velk-" + std::string(client_name));
}

std::expected<fs::path, FacadeError> velk_config_location(std::string_view client_name) {
  auto dir = velk_config_dir(client_name);
  if (!dir) return dir;
  return *dir / "config.toml";
}

std::expected<fs::path, FacadeError> default_projects_dir(std::string_view client_name) {
  fs::path base;
  if (auto dir = env_utf8("VELKIT_DEFAULT_PROJECTS_DIR")) {
    base = *dir;
  } else if (auto local = platform::local_data_dir()) {
    base = *local / "velk";
  } else {
    return std::unexpected(FacadeError::no_local_data_dir());
  }
  return base / (client_name == "editor_plugin" ? std::string("editor") : std::string(client_name));
}

std::expected<std::string, TomlWriteError> serialize_velk_config(const VelkConfig& config) {
  const std::string& dir = config.projects_dir.native();
  if (!is_valid_utf8(dir))
    return std::unexpected(TomlWriteError("path contains invalid UTF-8 characters"));
  TomlRecord root;
  root.add(std::string(kProjectsDirKey), dir);
  for (const auto& [key, value] : config.settings) {
    // Written beside the projects directory, either form would make the file
    // unreadable and so reset it.
    if (key == kProjectsDirKey || key == kProjectsDirOtherKey) {
      return std::unexpected(
          TomlWriteError(fmt::format("the setting `{}` clashes with the projects directory", key)));
    }
    root.add(key, value);
  }
  return write_toml(root);
}

std::expected<VelkConfig, FacadeError> init_velk_config(std::string_view client_name,
                                                        fs::path location) {
  // Everything that can fail is done before the file is emptied, so that a
  // failure leaves the old file as it was.
  if (fs::path parent = location.parent_path(); !parent.empty()) {
    if (auto made = create_private_dir_all(parent); !made)
      return std::unexpected(FacadeError::file_error(std::move(made.error())));
  }
  auto projects_dir = default_projects_dir(client_name);
  if (!projects_dir) return std::unexpected(std::move(projects_dir.error()));
  if (auto made = create_dir_all(*projects_dir); !made)
    return std::unexpected(FacadeError::file_error(std::move(made.error())));
  VelkConfig config{std::move(location), std::move(*projects_dir), {}};
  // A local data folder that is not UTF-8 cannot be written.
  auto text = serialize_velk_config(config);
  if (!text) return std::unexpected(FacadeError::toml_serialize(std::move(text.error())));

  auto lock = create_file_lock(config.location);
  if (!lock) return std::unexpected(FacadeError::file_error(std::move(lock.error())));
  auto guard = lock->lock();
  if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
  if (auto written = guard->write_all(*text); !written)
    return std::unexpected(FacadeError::file_error(std::move(written.error())));
  return config;
}

namespace {

// The settings in the file, or the defaults written over a file that is
// missing, cannot be opened or does not decode.
std::expected<VelkConfig, FacadeError> read_or_reset(std::string_view client_name,
                                                     fs::path location) {
  auto lock = open_file_lock(location);
  if (!lock) {
    log(LogLevel::Info, kTarget,
        "could not open config file at {} due to {}, initializing a new config file",
        display_path(location), lock.error().message());
    return init_velk_config(client_name, std::move(location));
  }
  std::string content;
  {
    auto guard = lock->lock();
    if (!guard) return std::unexpected(FacadeError::file_error(std::move(guard.error())));
    auto read = guard->read_all();
    if (!read) return std::unexpected(FacadeError::file_error(std::move(read.error())));
    if (!is_valid_utf8(*read)) {
      return std::unexpected(FacadeError::file_error(FileError::file_read(
          location,
          IoError::custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"))));
    }
    content = std::move(*read);
    auto decoded = decode_toml<VelkConfig>(content);
    if (decoded) {
      decoded->location = std::move(location);
      return std::move(*decoded);
    }
    log(LogLevel::Error, kTarget, "Failed to deserialize config at {} due to {}, resetting",
        display_path(location), decoded.error().message());
  }
  // The lock is released here; the defaults are written under a lock of
  // their own while the old handle stays open.
  keep_undecodable(location, content);
  return init_velk_config(client_name, std::move(location));
}

}  // namespace

std::expected<VelkConfig, FacadeError> load_velk_config(std::string_view client_name,
                                                        fs::path location) {
  auto config = read_or_reset(client_name, std::move(location));
  if (!config) return config;
  if (auto made = ensure_projects_dir(config->projects_dir); !made)
    return std::unexpected(std::move(made.error()));
  return config;
}

std::expected<void, FacadeError> save_velk_config(const VelkConfig& config) {
  const fs::path& location = config.location;
  log(LogLevel::Info, kTarget, "Saving config at {}", display_path(location));
  log(LogLevel::Debug, kTarget, "Saving config to temporary path");
  if (location.empty() || location == location.root_path())
    return std::unexpected(FacadeError::no_parent_dir(location));
  fs::path dir = location.parent_path();
  if (dir.empty()) dir = ".";
  auto temp = create_named_temp_file_in(dir);
  if (!temp) return std::unexpected(FacadeError::file_error(std::move(temp.error())));
  auto text = serialize_velk_config(config);
  if (!text) return std::unexpected(FacadeError::toml_serialize(std::move(text.error())));
  if (auto w = temp->file().write_all(*text); !w)
    return std::unexpected(
        FacadeError::file_error(FileError::file_write(temp->path(), std::move(w.error()))));
  // On the disk before the rename, so that a crash leaves the old file or the new one.
  if (auto s = temp->file().sync(); !s)
    return std::unexpected(
        FacadeError::file_error(FileError::file_write(temp->path(), std::move(s.error()))));
  log(LogLevel::Debug, kTarget, "Moving new config over old one");
  if (auto moved = std::move(*temp).persist(location); !moved)
    return std::unexpected(FacadeError::persist_temp_file(std::move(moved.error())));
  return {};
}

}  // namespace velk
