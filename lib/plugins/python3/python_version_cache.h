#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "plugins/python3/python3_module.h"
#include "plugins/python3/python3_run_error.h"
#include "plugins/python3/python_interpreter.h"

namespace velk {

/// What tells one interpreter file from another: its resolved path, size
/// and modification time. An interpreter replaced or updated in place gets
/// another identity.
struct InterpreterIdentity {
  std::string resolved_path;
  std::uintmax_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const InterpreterIdentity&) const = default;
};

/// The identity of the file that the interpreter's command executes
/// (looked up on the search path, links resolved); none when it cannot be
/// found or looked at.
[[nodiscard]] std::optional<InterpreterIdentity> identify_interpreter(
    const PythonInterpreter& interpreter);

/// Where the versions are remembered: `local_data_dir`/velk/velk-python-versions.
[[nodiscard]] std::optional<std::filesystem::path> python_version_cache_dir();

using PythonVersionQuery = std::function<std::expected<PythonVersion, Python3RunError>()>;

/// The version of the interpreter with the given identity: the remembered
/// answer when the cache holds one for exactly that identity, else the
/// answer of `query`, which is then remembered. Without an identity or a
/// cache directory the query is simply run. A cache entry that cannot be
/// read or does not parse is asked again and rewritten; a failure to write
/// one only costs the next run the query.
std::expected<PythonVersion, Python3RunError> cached_python_version(
    const std::optional<InterpreterIdentity>& identity,
    const std::optional<std::filesystem::path>& cache_dir, const PythonVersionQuery& query);

}  // namespace velk
