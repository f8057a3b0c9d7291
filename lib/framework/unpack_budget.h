#pragma once

#include <cstdint>
#include <expected>

#include "util/byte_reader.h"
#include "util/io_error.h"

namespace velk {

/// What unpacking one archive may write at most: `kUnpackRatio` times the
/// archive's own size, never less than `kUnpackFloor` (small archives of
/// plain text compress well) and never more than `kUnpackCeiling`. A small
/// archive of zeros, or a sparse tar entry that is one huge hole, stops
/// there instead of filling the disk.
inline constexpr uint64_t kUnpackRatio = 200;
inline constexpr uint64_t kUnpackFloor = uint64_t{64} << 20;   // 64 MiB
inline constexpr uint64_t kUnpackCeiling = uint64_t{4} << 30;  // 4 GiB

/// Counts the bytes that unpacking one archive yields against its limit.
class UnpackBudget {
 public:
  /// The budget of an archive of `archive_size` bytes, as described above.
  static UnpackBudget for_archive(uint64_t archive_size);
  /// A budget of exactly `limit` bytes, for an archive of `archive_size` bytes.
  UnpackBudget(uint64_t limit, uint64_t archive_size)
      : limit_(limit), archive_size_(archive_size) {}

  /// Counts `bytes` more; `InvalidData` naming the limit once the total
  /// passes it.
  std::expected<void, IoError> take(uint64_t bytes);
  /// Starts counting again from zero, for a new pass over the same archive.
  void restart() { used_ = 0; }

  [[nodiscard]] uint64_t limit() const { return limit_; }
  [[nodiscard]] uint64_t used() const { return used_; }

 private:
  uint64_t limit_;
  uint64_t archive_size_;
  uint64_t used_ = 0;
};

/// A reader that counts everything it passes on against a budget; both must
/// outlive it.
class BudgetedReader final : public ByteReader {
 public:
  BudgetedReader(ByteReader& inner, UnpackBudget& budget) : inner_(&inner), budget_(&budget) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override;

 private:
  ByteReader* inner_;
  UnpackBudget* budget_;
};

}  // namespace velk
