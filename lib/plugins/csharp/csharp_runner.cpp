/*
 * Finds the C# runner's entry DLL, either from an environment override or from a runner archive
 * carried in the build and unpacked into a per-user cache. `locate_runner_dll` passes the carried
 * runner and the platform's local data folder to `detail::locate_runner_dll_with`. That function
 * compares a VERSION file in the cache with the runner's version. On a mismatch or a missing file
 * it clears the cache, unpacks each file entry through `unpack_runner`, and then writes VERSION.
 * `entry_target` maps each archive name to a path below the cache and refuses names that could
 * reach outside it.
 */
#include "plugins/csharp/csharp_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "framework/zip_reader.h"
#include "plugins/file_checks.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/path_components.h"
#include "util/platform_folders.h"
#include "util/safe_path.h"
#include "util/text.h"

namespace velk {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "velkit_csharp::plugin";

// Wraps a file error as an unexpected `CSharpRunError`, so the file helpers' failures can be
// returned directly.
std::unexpected<CSharpRunError> file_failure(FileError error) {
  return std::unexpected(CSharpRunError::file_error(std::move(error)));
}

std::unexpected<CSharpRunError> zip_failure(ZipError error) {
  return std::unexpected(CSharpRunError::zip(std::move(error)));
}

// Where an entry goes below the runner directory. Names are archive names:
// "/" and "\" both separate. A name that could leave the directory (a root,
// any "..") or that names nothing is refused, never trimmed into something
// else.
std::expected<fs::path, ZipError> entry_target(const fs::path& runner_dir,
                                               const ZipFileReader& entry) {
  // Both refusal paths build the same message, with the offending name quoted.
  const auto refused = [&](std::string_view name) {
    return std::unexpected(ZipError::invalid_archive(fmt::format(
        "entry name {} is no plain path inside the runner directory", debug_quote(name))));
  };
  // A stored name holding a NUL byte is refused before any path is built from it. Its raw bytes
  // are decoded lossily because they need not be UTF-8.
  if (entry.raw_name_with_nul()) return refused(utf8_lossy(*entry.raw_name_with_nul()));
  const fs::path stored(entry.name());
  const auto components = path_components(stored);
  // Any ".." counts, even one that would stay inside: "a/../b" is refused just like "../b".
  const bool leaves = std::ranges::any_of(
      components, [](std::string_view c) { return c == kRootComponent || c == ".."; });
  // An empty name, or a lone ".", would resolve to the runner directory itself, so it names no
  // file to write.
  if (leaves || components.empty() || (components.size() == 1 && components[0] == "."))
    return refused(entry.name());
  // Rebuilt from the checked components rather than the stored text, so the joined path holds
  // exactly what was checked.
  return runner_dir / path_from_components(components);
}

// Stops at the first failing entry, and files written before it stay on disk. VERSION is not
// written yet at that point, so the next lookup unpacks again.
std::expected<void, CSharpRunError> unpack_runner(std::string_view archive,
                                                  const fs::path& runner_dir) {
  auto zip = ZipReader::open(archive);
  if (!zip) return zip_failure(std::move(zip.error()));
  for (uint64_t index = 0; index < zip->entry_count(); ++index) {
    auto entry = zip->by_index(index);
    if (!entry) return zip_failure(std::move(entry.error()));
    // Directories come into being as the parents of files; a link could
    // point anywhere, so it is never made.
    if (entry->is_dir() || entry->is_symlink()) continue;
    auto target = entry_target(runner_dir, *entry);
    if (!target) return zip_failure(std::move(target.error()));
    // Parents are created for each file because directory entries are skipped.
    if (auto made = create_dir_all(target->parent_path()); !made)
      return file_failure(std::move(made.error()));
    auto bytes = read_to_end(*entry);
    // The read failure is reported under the entry's archive name.
    if (!bytes) return file_failure(FileError::file_read(entry->name(), std::move(bytes.error())));
    if (auto written = write_to_file(*bytes, *target); !written)
      return file_failure(std::move(written.error()));
  }
  return {};
}

}  // namespace

// The carried runner and the local data folder are looked up here; the detail function takes them
// as arguments so they can be supplied directly.
std::expected<fs::path, CSharpRunError> locate_runner_dll() {
  return detail::locate_runner_dll_with(carried_csharp_runner(), platform::local_data_dir());
}

namespace detail {

std::expected<fs::path, CSharpRunError> locate_runner_dll_with(
    const std::optional<CarriedRunner>& runner, const std::optional<fs::path>& local_data_dir) {
  // Copied into a std::string because getenv needs a NUL-terminated name, which a string_view does
  // not promise.
  const std::string variable(kCSharpBootstrapPathVariable);
  // A set value that is not valid UTF-8 is ignored, as if unset, and the cache is used instead.
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && is_valid_utf8(value)) {
    log(LogLevel::Debug, kLogTarget, "using bootstrap path {}={}", variable, value);
    return fs::path(value);
  }
  // Without a carried runner there is nothing to unpack, so only the override could have supplied
  // a path.
  if (!runner) return std::unexpected(CSharpRunError::no_carried_runner());

  log(LogLevel::Debug, kLogTarget, "getting C# runner dir");
  if (!local_data_dir) return std::unexpected(CSharpRunError::cache_dir());
  // With a local data folder D, the runner lives in D/velk/velk-csharp-runner and its marker is
  // D/velk/velk-csharp-runner/VERSION.
  const fs::path runner_dir = *local_data_dir / "velk" / "velk-csharp-runner";
  const fs::path version_file = runner_dir / "VERSION";

  bool current = false;
  // An unreadable VERSION fails the call rather than forcing a fresh unpacking.
  if (entry_exists(version_file)) {
    auto text = read_file_to_string(version_file);
    if (!text) return file_failure(std::move(text.error()));
    // Compared byte for byte: a file holding "1.2\n" does not match a runner version "1.2", so the
    // cache is rebuilt.
    current = *text == runner->version;
  }
  if (!current) {
    log(LogLevel::Debug, kLogTarget, "updating the cached C# runner");
    // Old content is removed first so that files of another version do not mix with the new ones.
    if (exists_no_follow(runner_dir)) {
      if (auto removed = remove_dir_all(runner_dir); !removed)
        return file_failure(std::move(removed.error()));
    }
    log(LogLevel::Debug, kLogTarget, "extracting C# runner to {}", display_path(runner_dir));
    if (auto unpacked = unpack_runner(runner->archive, runner_dir); !unpacked)
      return std::unexpected(std::move(unpacked.error()));
    // Written last: only a complete unpacking is ever taken for current.
    if (auto written = write_to_file(runner->version, version_file); !written)
      return file_failure(std::move(written.error()));
  }

  // Checked even right after unpacking, so an archive lacking the entry file gives
  // `MissingBootstrapDll` rather than a path to nothing.
  fs::path dll = runner_dir / kCSharpBootstrapDllName;
  if (!entry_exists(dll)) return std::unexpected(CSharpRunError::missing_bootstrap_dll(dll));
  log(LogLevel::Debug, kLogTarget, "found boostrap dll at {}", display_path(dll));
  return dll;
}

}  // namespace detail

}  // namespace velk
