#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <system_error>

#include "app/command_error.h"
#include "util/io_error.h"

namespace velk {

/// The version of this program, as it reports it to the course server.
inline constexpr std::string_view kVelkVersion = "1.1.2";

/// The code host's API root (asked for the release tags) and the update host
/// (serving the release files). Built-in addresses unless
/// `VELK_UPDATE_API_ROOT` / `VELK_UPDATE_DOWNLOAD_ROOT` are set, which
/// tests use to point at a local fake.
struct UpdateHosts {
  std::string api_root;
  std::string download_root;

  [[nodiscard]] static UpdateHosts from_environment();
};

/// Where the running program lives and where a replaced one is kept until
/// the next clean-up.
struct UpdatePaths {
  std::filesystem::path executable;

  /// The directory "tmp" beside the executable.
  [[nodiscard]] std::filesystem::path temp_dir() const;
  /// The replaced program inside `temp_dir()`.
  [[nodiscard]] std::filesystem::path moved_aside() const;

  /// The paths of the running program (found through /proc/self/exe).
  [[nodiscard]] static std::expected<UpdatePaths, IoError> of_running_program();
};

/// Everything the self-update touches outside itself, so that tests can run
/// it against a copied program, local hosts and a fixed clock.
struct UpdateContext {
  using Rename = std::function<std::error_code(const std::filesystem::path& from,
                                               const std::filesystem::path& to)>;
  using StartElevated = std::function<std::expected<void, IoError>(std::span<const std::string>)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;

  UpdateHosts hosts;
  UpdatePaths paths;
  std::ostream* out = nullptr;
  Rename rename;
  StartElevated start_elevated;
  Now now;

  /// The running program's context writing to standard output; fails when
  /// the running executable cannot be found.
  [[nodiscard]] static std::expected<UpdateContext, IoError> for_running_program();
  /// A context for `paths` with the real file system, clock and elevation.
  [[nodiscard]] static UpdateContext with_paths(UpdatePaths paths, UpdateHosts hosts,
                                                std::ostream& out);
};

/// The name of this build's platform in release file names, such as
/// "x86_64-unknown-linux-gnu".
[[nodiscard]] std::string_view release_platform_name();

/// Starts `subcommand` of the program again with raised rights, without
/// waiting; a start failure is "launch failure" over the system's error.
[[nodiscard]] std::expected<void, CommandError> restart_elevated(std::string_view subcommand,
                                                                 const UpdateContext& context);

}  // namespace velk
