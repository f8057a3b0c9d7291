/*
 * Computes how much one archive may unpack to and counts bytes against that limit.
 * `BudgetedReader` charges each successful read of its inner reader to a shared budget.
 */
#include "framework/unpack_budget.h"

#include <fmt/format.h>

#include <algorithm>

namespace velk {

UnpackBudget UnpackBudget::for_archive(uint64_t archive_size) {
  // Past this size the ratio alone would pass the ceiling (and could overflow).
  constexpr uint64_t kRatioReachesCeiling = kUnpackCeiling / kUnpackRatio;
  // A 1 MiB archive gives 200 MiB, and a 100 KiB archive gives about 19.5 MiB, clamped up to 64
  // MiB. From kUnpackCeiling / 200 bytes (about 21.5 million) upward, the result is the ceiling.
  const uint64_t by_ratio =
      archive_size >= kRatioReachesCeiling ? kUnpackCeiling : archive_size * kUnpackRatio;
  return {std::clamp(by_ratio, kUnpackFloor, kUnpackCeiling), archive_size};
}

std::expected<void, IoError> UnpackBudget::take(uint64_t bytes) {
  // The test compares against limit_ - used_, so it cannot overflow, and used_ never passes
  // limit_. After a failure used_ is pinned at the limit, so every later nonzero take fails too.
  if (bytes > limit_ - used_) {
    used_ = limit_;
    return std::unexpected(IoError::custom(
        IoErrorKind::InvalidData,
        fmt::format("the archive unpacks to more than {} bytes, the most allowed for an archive "
                    "of {} bytes",
                    limit_, archive_size_)));
  }
  used_ += bytes;
  return {};
}

std::expected<size_t, IoError> BudgetedReader::read(std::span<char> buffer) {
  auto n = inner_->read(buffer);
  if (!n) return n;
  // The bytes are already in the caller's buffer when the budget fails, but the read reports the
  // error instead of a count.
  if (auto taken = budget_->take(*n); !taken) return std::unexpected(std::move(taken.error()));
  return n;
}

}  // namespace velk
