#include "velkit/project_extraction.h"

#include <utility>

#include "framework/archive_reader.h"
#include "framework/plugin/extraction_steps.h"
#include "framework/velk_project_yml.h"
#include "framework/zip_reader.h"
#include "framework/zstd_stream.h"
#include "plugins/extraction.h"
#include "plugins/plugin_dispatch.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/safe_path.h"
#include "util/text.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "velkit";

IoError as_io_error(const FrameworkError& e) {
  if (const IoError* io = e.io_error()) return *io;
  return IoError::custom(IoErrorKind::Other, error_chain(e));
}

FacadeError extract_failure(ArchiveFormat format, const fs::path& target, FrameworkError e) {
  if (format == ArchiveFormat::Zip)
    return FacadeError::zip_extract(target, box_error(std::move(e)));
  return FacadeError::tar_extract(target, as_io_error(e));
}

// The entry's place below the target, or none for an entry that would leave
// it (a ".." or a root component): such entries are never written.
std::optional<fs::path> relative_of(const fs::path& entry_path) {
  std::vector<std::string_view> kept;
  for (std::string_view c : path_components(entry_path)) {
    if (c == "..") return std::nullopt;
    if (c == kRootComponent) return std::nullopt;
    if (c == ".") continue;
    kept.push_back(c);
  }
  return path_from_components(kept);
}

// No-Tests reads every settings file of an archive with the 1 MiB limit, and
// one over it may be the very reason no plugin took the archive; every later
// command reads the exercise's own settings with that limit too. Such a file
// is refused here, before anything is written, never left on disk unread.
std::expected<void, FrameworkError> write_settings_entry(ArchiveEntry& entry, SafeRoot& safe,
                                                         const fs::path& relative) {
  auto bytes = read_project_settings_bytes(entry);
  if (!bytes) {
    return std::unexpected(FrameworkError::file_error(
        FileError::file_write(detail::target_path(safe.root(), relative), bytes.error())));
  }
  MemoryReader content(*bytes);
  return detail::write_entry_file(content, safe, relative, detail::ExistingFile::Truncate);
}

}  // namespace

std::expected<void, FacadeError> extract_archive_naively(std::string archive,
                                                         const fs::path& target,
                                                         ArchiveFormat format) {
  // The distinct opening errors come first, so that a damaged archive is told
  // apart from one that cannot be written out.
  if (format == ArchiveFormat::Zip) {
    if (auto opened = ZipReader::open(archive); !opened)
      return std::unexpected(FacadeError::zip(box_error(std::move(opened.error()))));
  } else if (format == ArchiveFormat::TarZstd) {
    if (auto decoder = ZstdDecoder::create(archive); !decoder)
      return std::unexpected(FacadeError::zstd_decode(std::move(decoder.error())));
  }
  auto reader = ArchiveReader::create(std::move(archive), format);
  if (!reader) return std::unexpected(extract_failure(format, target, std::move(reader.error())));

  SafeRoot safe(target);
  if (auto made = detail::create_entry_dir(safe, {}); !made)
    return std::unexpected(extract_failure(format, target, std::move(made.error())));
  auto pass = reader->iter();
  if (!pass) return std::unexpected(extract_failure(format, target, std::move(pass.error())));
  while (true) {
    auto next = pass->next_entry();
    if (!next) return std::unexpected(extract_failure(format, target, std::move(next.error())));
    if (!*next) break;
    ArchiveEntry& entry = **next;
    auto entry_path = entry.path();
    if (!entry_path)
      return std::unexpected(extract_failure(format, target, std::move(entry_path.error())));
    const auto relative = relative_of(*entry_path);
    if (!relative) {
      log(LogLevel::Warn, kTarget, "skipping archive entry {} that leaves the target",
          debug_quote(entry_path->string()));
      continue;
    }
    std::expected<void, FrameworkError> written;
    if (entry.is_dir()) {
      written = detail::create_entry_dir(safe, *relative);
    } else if (entry.is_file() && path_file_name(*relative) == kProjectSettingsFileName) {
      written = write_settings_entry(entry, safe, *relative);
    } else if (entry.is_file()) {
      written = detail::write_entry_file(entry, safe, *relative, detail::ExistingFile::Truncate);
    } else {
      // Links and special files: we never create them.
      continue;
    }
    if (!written)
      return std::unexpected(extract_failure(format, target, std::move(written.error())));
  }
  return {};
}

std::expected<void, FacadeError> extract_compressed_project(std::string archive,
                                                            const fs::path& target,
                                                            ArchiveFormat format, bool clean,
                                                            bool naive) {
  log(LogLevel::Debug, kTarget, "extracting compressed project to {}", display_path(target));
  if (naive) return extract_archive_naively(std::move(archive), target, format);

  auto reader = ArchiveReader::create(std::move(archive), format);
  if (!reader) return std::unexpected(FacadeError::velk(std::move(reader.error())));

  auto kind = detect_language_plugin(target);
  if (!kind) kind = detect_language_plugin_in_archive(*reader);
  if (kind) {
    if (auto done = extract_project_with_plugin(*kind, *reader, target, clean); !done)
      return std::unexpected(FacadeError::velk(std::move(done.error())));
    return {};
  }
  log(LogLevel::Debug, kTarget, "no matching language plugin found for {}, extracting naively",
      display_path(target));
  return extract_archive_naively(std::move(*reader).into_inner(), target, format);
}

}  // namespace velk
