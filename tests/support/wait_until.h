#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace velk::testing {

/// Polls `condition` until it holds: how a test waits for what another thread
/// or process did instead of guessing a delay. False after `limit`, which only
/// ends a broken test and lies far beyond what a loaded machine needs.
[[nodiscard]] bool wait_until(const std::function<bool()>& condition,
                              std::chrono::milliseconds limit = std::chrono::minutes(1));

/// True while some thread or process is blocked in `flock` on `file`.
[[nodiscard]] bool lock_is_waited_for(const std::filesystem::path& file);

}  // namespace velk::testing
