#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace velk {

/// The time-out of one test run: whole seconds plus nanoseconds.
struct TestTimeout {
  uint64_t seconds = 0;
  /// Below 1,000,000,000.
  uint32_t nanoseconds = 0;

  /// The same span for the child-process runner. Every time-out made from
  /// 32 bits of milliseconds fits.
  [[nodiscard]] std::chrono::nanoseconds duration() const {
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  }

  bool operator==(const TestTimeout&) const = default;
};

/// Exactly `ms` milliseconds; 0 gives a time-out of zero length.
[[nodiscard]] constexpr TestTimeout test_timeout_from_ms(uint32_t ms) {
  return TestTimeout{ms / 1000u, (ms % 1000u) * 1'000'000u};
}

/// The time-out of an exercise's `tests_timeout_ms` setting: none without one.
[[nodiscard]] constexpr std::optional<TestTimeout> test_timeout_from_setting(
    std::optional<uint32_t> tests_timeout_ms) {
  if (!tests_timeout_ms) return std::nullopt;
  return test_timeout_from_ms(*tests_timeout_ms);
}

}  // namespace velk
