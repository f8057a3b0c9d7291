/*
 * Checks that the milliseconds between two monotonic instants drop sub-millisecond parts and wrap
 * modulo 2^32 once the count outgrows 32 bits.
 */
#include "util/clock.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

TEST(ElapsedMillisTest, WholeSecondsAndMillisecondsWrapAt32Bits) {
  using namespace std::chrono;
  const MonotonicInstant start{};
  struct {
    nanoseconds elapsed;
    uint32_t millis;
  } cases[] = {
      {nanoseconds(0), 0},
      {microseconds(999), 0},
      {milliseconds(1999) + microseconds(999), 1999},
      {seconds(4'294'967), 4'294'967'000u},
      {seconds(4'294'968), 704},  // 4,294,968,000 mod 2^32
      {seconds(4'294'968) + milliseconds(5), 709},
  };
  // Each case adds its span to one default start, so only the difference is measured; 4,294,967 s
  // stays below 2^32 ms and is kept whole.
  for (const auto& c : cases) EXPECT_EQ(elapsed_millis_between(start, start + c.elapsed), c.millis);
}

}  // namespace
}  // namespace velk
