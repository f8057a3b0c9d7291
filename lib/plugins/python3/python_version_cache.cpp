/*
 * Remembers each Python interpreter's version on disk so the interpreter need not be asked on
 * every run. `identify_interpreter` resolves the command's program to a canonical file and records
 * its path, size and modification time. `cached_python_version` names the entry file by hashing
 * that path. It accepts an entry only when its text starts with the exact identity lines and ends
 * in a well-formed version line. Otherwise it runs the query and writes a fresh entry through a
 * temporary file that is persisted over the old one.
 */
#include "plugins/python3/python_version_cache.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdint>

#include "util/file_util.h"
#include "util/log.h"
#include "util/parse_int.h"
#include "util/platform_folders.h"
#include "util/process.h"
#include "util/temp_file.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "velkit_python3::plugin";

// The entry's file name: a stable hash of the identity, so one interpreter
// keeps one entry however often it is updated.
std::string entry_name(const InterpreterIdentity& identity) {
  // 64-bit FNV-1a over the path bytes only. Size and time are left out, so an updated interpreter
  // overwrites its own entry. Two paths sharing a hash are told apart by the identity check in
  // `read_entry`.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : identity.resolved_path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return fmt::format("{:016x}", hash);
}

// The identity's lines, which an entry repeats before its version line.
std::string identity_text(const InterpreterIdentity& identity) {
  // Nanoseconds are zero-padded to nine digits, so 12 s and 5 ns gives "12.000000005".
  return fmt::format("{}\n{}\n{}.{:09}\n", identity.resolved_path, identity.size,
                     identity.modified_seconds, identity.modified_nanoseconds);
}

std::optional<PythonVersion> read_entry(const fs::path& file, const InterpreterIdentity& identity) {
  auto text = read_file_to_string(file);
  if (!text) return std::nullopt;
  const std::string key = identity_text(identity);
  // Any change in path, size or time makes the entry stale, so the query runs again.
  if (!text->starts_with(key)) return std::nullopt;
  std::string_view rest = std::string_view(*text).substr(key.size());
  // A missing final newline, as from a cut-off write, rejects the entry.
  if (!rest.ends_with('\n')) return std::nullopt;
  rest.remove_suffix(1);
  PythonVersion version;
  uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    // For the last number `dot` is npos, so the whole remainder is parsed.
    auto number = parse_u32(rest.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
  }
  return version;
}

void write_entry(const fs::path& dir, const fs::path& file, const InterpreterIdentity& identity,
                 PythonVersion version) {
  auto made = create_dir_all(dir);
  // The temporary file is made in the cache directory itself before being persisted to `file`. A
  // directory that cannot be made goes down the same logging path.
  auto temp = made ? create_named_temp_file_in(dir, 0666)
                   : std::expected<TempFile, FileError>(std::unexpected(std::move(made.error())));
  if (!temp) {
    log(LogLevel::Debug, kLogTarget, "Python version not remembered: {}",
        error_chain(temp.error()));
    return;
  }
  // The identity lines, then the version text and the newline that `read_entry` requires.
  const std::string text = identity_text(identity) + version.text() + "\n";
  if (auto written = temp->file().write_all(text); !written) {
    log(LogLevel::Debug, kLogTarget, "Python version not remembered: {}",
        error_chain(written.error()));
    return;
  }
  // Each failure here is only logged at debug level; the caller still returns the queried version.
  if (auto kept = std::move(*temp).persist(file); !kept) {
    log(LogLevel::Debug, kLogTarget, "Python version not remembered: {}",
        error_chain(kept.error()));
  }
}

}  // namespace

std::optional<InterpreterIdentity> identify_interpreter(const PythonInterpreter& interpreter) {
  auto program = resolve_program_file(interpreter.command().spec());
  if (!program) return std::nullopt;
  std::error_code ec;
  // Canonical resolution makes links to one file share a single identity and entry.
  const fs::path resolved = fs::canonical(*program, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
  return InterpreterIdentity{resolved.native(), static_cast<std::uintmax_t>(st.st_size),
                             static_cast<std::int64_t>(st.st_mtim.tv_sec),
                             static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<fs::path> python_version_cache_dir() {
  auto local = platform::local_data_dir();
  if (!local) return std::nullopt;
  return *local / "velk" / "velk-python-versions";
}

std::expected<PythonVersion, Python3RunError> cached_python_version(
    const std::optional<InterpreterIdentity>& identity, const std::optional<fs::path>& cache_dir,
    const PythonVersionQuery& query) {
  // Without an identity or a directory nothing is read or written.
  if (!identity || !cache_dir) return query();
  const fs::path file = *cache_dir / entry_name(*identity);
  if (auto remembered = read_entry(file, *identity)) return *remembered;
  auto found = query();
  // A failed query is not remembered, so it is asked again next time.
  if (found) write_entry(*cache_dir, file, *identity, *found);
  return found;
}

}  // namespace velk
