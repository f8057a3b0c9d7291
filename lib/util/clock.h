#pragma once

#include <chrono>
#include <cstdint>

namespace velk {

using MonotonicInstant = std::chrono::steady_clock::time_point;

/// Milliseconds since `start` on the monotonic clock: whole seconds × 1000 +
/// whole milliseconds of the fraction, wrapping modulo 2^32.
[[nodiscard]] inline uint32_t elapsed_millis_between(MonotonicInstant start, MonotonicInstant now) {
  auto d = now - start;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d - secs);
  return static_cast<uint32_t>(static_cast<uint64_t>(secs.count()) * 1000u + static_cast<uint64_t>(ms.count()));
}

/// Milliseconds since `start`, as `elapsed_millis_between` with now.
[[nodiscard]] inline uint32_t elapsed_millis(MonotonicInstant start) {
  return elapsed_millis_between(start, std::chrono::steady_clock::now());
}

}  // namespace velk
