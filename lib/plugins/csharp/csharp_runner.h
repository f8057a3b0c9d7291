#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "plugins/csharp/carried_runner.h"
#include "plugins/csharp/csharp_run_error.h"

namespace velk {

/// The runner's entry file, which the dotnet host is given.
inline constexpr std::string_view kCSharpBootstrapDllName = "Skelvo.CSharp.Bootstrap.dll";

/// Names the runner's entry file in place of the cached copy.
inline constexpr std::string_view kCSharpBootstrapPathVariable = "VELK_CSHARP_BOOTSTRAP_PATH";

/// The path of the runner's entry file: `VELK_CSHARP_BOOTSTRAP_PATH` when it
/// holds valid UTF-8 (not checked further), else the entry file of the
/// carried runner in the per-user cache, unpacked first when the cache does
/// not hold that version. `NoCarriedRunner` when the build carries none.
std::expected<std::filesystem::path, CSharpRunError> locate_runner_dll();

namespace detail {

/// `locate_runner_dll` with the runner and local data folder given: the
/// cache is `local_data_dir`/velk/velk-csharp-runner (`CacheDir` without a
/// folder). Archive entries whose names hold a root, a ".." or a NUL are
/// refused with `Zip`; links and directories are skipped.
std::expected<std::filesystem::path, CSharpRunError> locate_runner_dll_with(
    const std::optional<CarriedRunner>& runner,
    const std::optional<std::filesystem::path>& local_data_dir);

}  // namespace detail

}  // namespace velk
