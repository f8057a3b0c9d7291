#include "framework/plugin/extraction_steps.h"

#include <sys/stat.h>

#include <vector>

#include "framework/velk_project_yml.h"
#include "util/file_util.h"
#include "util/path_components.h"
#include "util/temp_file.h"
#include "util/text.h"

namespace velk::detail {

namespace {

namespace fs = std::filesystem;

// Zip lookups by name are exact, but an archive written on Windows may name
// its entries with "\": the settings file is then found by its components,
// as tar lookups always find it, so that such an exercise keeps its settings.
std::optional<ArchiveEntry> find_by_components(ArchiveReader& archive,
                                               std::string_view settings_path) {
  auto pass = archive.iter();
  if (!pass) return std::nullopt;
  for (;;) {
    auto entry = pass->next_entry();
    if (!entry || !*entry) return std::nullopt;
    auto path = (*entry)->path();
    if (path && path_equals(*path, fs::path(settings_path))) return std::move(**entry);
  }
}

std::optional<ArchiveEntry> find_settings_entry(ArchiveReader& archive,
                                                std::string_view settings_path) {
  auto exact = archive.by_path(settings_path);
  if (exact) return std::move(*exact);
  if (archive.format() != ArchiveFormat::Zip) return std::nullopt;
  return find_by_components(archive, settings_path);
}

FrameworkError file_failure(FileError e) { return FrameworkError::file_error(std::move(e)); }

enum class Standing { Nothing, Dir, RegularFile, Other };

// What stands at the path, links not followed: a link is `Other`.
Standing standing_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Standing::Nothing;
  if (S_ISDIR(st.st_mode)) return Standing::Dir;
  if (S_ISREG(st.st_mode)) return Standing::RegularFile;
  return Standing::Other;
}

}  // namespace

std::expected<std::string, FrameworkError> archive_settings_path(const fs::path& project_dir) {
  std::vector<std::string_view> components = path_components(project_dir);
  components.push_back(kProjectSettingsFileName);
  std::string text;
  for (const std::string_view c : components) {
    if (!text.empty()) text += '/';
    text += c;
  }
  if (!is_valid_utf8(text))
    return std::unexpected(FrameworkError::project_dir_invalid_utf8(project_dir));
  return text;
}

std::expected<void, FrameworkError> copy_archive_settings(ArchiveReader& archive,
                                                          std::string_view settings_path,
                                                          const fs::path& target) {
  auto entry = find_settings_entry(archive, settings_path);
  if (!entry) return {};
  const fs::path destination = target / kProjectSettingsFileName;
  if (auto made = create_dir_all(target); !made) return std::unexpected(file_failure(made.error()));
  // Read whole but capped: the settings are read back into memory after
  // the copy, so one that no reader would take is refused here.
  auto bytes = read_project_settings_bytes(*entry);
  if (!bytes)
    return std::unexpected(file_failure(FileError::file_write(destination, bytes.error())));
  auto temp = velk::create_named_temp_file_in(target);
  if (!temp) return std::unexpected(file_failure(std::move(temp.error())));
  if (auto copied = temp->file().write_all(*bytes); !copied)
    return std::unexpected(file_failure(FileError::file_write(destination, copied.error())));
  // The temporary file is private; the settings are as readable as any other file.
  if (auto moded = temp->file().set_mode(0644); !moded)
    return std::unexpected(file_failure(FileError::file_write(destination, moded.error())));
  // No sync before the rename: the rename alone keeps a reader from seeing a
  // half-written file, and the exercise's other files are not synced either,
  // so a sync here would buy nothing against a power cut while costing a disk
  // flush for every exercise of a download.
  const fs::path temp_path = temp->path();
  auto persisted = std::move(*temp).persist(destination);
  if (!persisted) {
    return std::unexpected(
        file_failure(FileError::rename(temp_path, destination, persisted.error().io_error())));
  }
  return {};
}

std::optional<fs::path> path_below_project_dir(const fs::path& entry_path,
                                               const fs::path& project_dir) {
  const auto entry = path_components(entry_path);
  const auto project = path_components(project_dir);
  if (project.size() > entry.size() || !std::equal(project.begin(), project.end(), entry.begin()))
    return std::nullopt;
  const std::span<const std::string_view> rest(entry.begin() + project.size(), entry.end());
  for (const std::string_view c : rest) {
    if (c == ".." || c == kRootComponent) return std::nullopt;
  }
  // A leading "." of the entry's path is no part of the path below.
  if (!rest.empty() && rest.front() == ".") return path_from_components(rest.subspan(1));
  return path_from_components(rest);
}

fs::path target_path(const fs::path& target, const fs::path& relative) {
  return relative.empty() ? target : target / relative;
}

std::string component_key(const fs::path& relative) {
  std::string key;
  for (const std::string_view c : path_components(relative)) {
    if (!key.empty()) key += '/';
    key += c;
  }
  return key;
}

std::expected<void, FrameworkError> write_entry_file(ByteReader& content, SafeRoot& safe,
                                                     const fs::path& relative,
                                                     ExistingFile existing) {
  if (relative.empty()) return create_entry_dir(safe, relative);
  const fs::path path = target_path(safe.root(), relative);
  if (auto inside = safe.check_parents(relative); !inside)
    return std::unexpected(file_failure(FileError::file_create(path, std::move(inside.error()))));
  switch (standing_at(path)) {
    case Standing::Nothing:
      break;
    case Standing::Dir:
      if (auto removed = remove_dir_all(path); !removed)
        return std::unexpected(file_failure(std::move(removed.error())));
      break;
    case Standing::RegularFile:
      if (existing == ExistingFile::Truncate) break;
      [[fallthrough]];
    case Standing::Other:
      // A link is removed, never written through; a pipe would block the open.
      if (auto removed = remove_file(path); !removed)
        return std::unexpected(file_failure(std::move(removed.error())));
      break;
  }
  auto written = copy_reader_to_file(content, path);
  if (!written) return std::unexpected(file_failure(std::move(written.error())));
  return {};
}

std::expected<void, FrameworkError> create_entry_dir(SafeRoot& safe, const fs::path& relative) {
  const fs::path path = target_path(safe.root(), relative);
  if (auto inside = safe.check_parents(relative); !inside)
    return std::unexpected(file_failure(FileError::dir_create(path, std::move(inside.error()))));
  // The target itself is the caller's: it is made when missing, never replaced.
  const Standing standing = relative.empty() ? Standing::Dir : standing_at(path);
  if (standing == Standing::RegularFile || standing == Standing::Other) {
    if (auto removed = remove_file(path); !removed)
      return std::unexpected(file_failure(std::move(removed.error())));
  }
  if (auto made = create_dir_all(path); !made)
    return std::unexpected(file_failure(std::move(made.error())));
  return {};
}

}  // namespace velk::detail
