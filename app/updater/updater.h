#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_error.h"
#include "app/updater/update_context.h"
#include "velkit/velk_config.h"

namespace velk {

/// The settings key holding the time of the last check, in milliseconds
/// since 1970 as a decimal string.
inline constexpr std::string_view kUpdateLastCheckedKey = "update-last-checked";

/// The daily update check of `run`: unless `forced`, does nothing within a
/// day of the last check; otherwise stores the time, clears a program left
/// by an earlier update, and installs a newer release. Every error ends the
/// command.
[[nodiscard]] std::expected<void, CommandError> check_for_updates(VelkConfig& config, bool forced);

/// `check_for_updates` for the program, hosts, clock and output of `context`.
[[nodiscard]] std::expected<void, CommandError> check_for_updates(VelkConfig& config, bool forced,
                                                                  const UpdateContext& context);

/// The newest release tag at the code host ("" when it names none).
[[nodiscard]] std::expected<std::string, CommandError> fetch_latest_version();
[[nodiscard]] std::expected<std::string, CommandError> fetch_latest_version(
    const UpdateHosts& hosts);

/// The numbers of a tag of the form `v?digits(.digits)*`; none otherwise.
[[nodiscard]] std::optional<std::vector<std::uint64_t>> parse_release_version(std::string_view tag);

/// Whether `tag` is a release newer than `current`, comparing the numbers
/// part by part (missing parts count as 0). A tag that is no version is not.
[[nodiscard]] bool is_newer_release(std::string_view tag, std::string_view current);

}  // namespace velk
