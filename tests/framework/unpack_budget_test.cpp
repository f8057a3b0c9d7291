/*
 * Tests UnpackBudget's limit for an archive's size, its counting and restarting, and its use by
 * ArchiveReader and BudgetedReader. The archive cases are built in memory and read through
 * summarize, where an entry that passes the budget shows the error message in place of its
 * content.
 */
#include "framework/unpack_budget.h"

#include <gtest/gtest.h>

#include "framework/archive_reader.h"
#include "framework/archive_summary.h"
#include "framework/entry_archive.h"
#include "framework/raw_tar.h"

namespace velk {
namespace {

using testing::EntrySummary;

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(UnpackBudgetTest, GenerousRatioBetweenAFloorAndACeiling) {
  const struct {
    uint64_t archive_size;
    uint64_t limit;
  } cases[] = {
      {0, 64 * kMiB},           {100 * 1024, 64 * kMiB},   {kMiB, 200 * kMiB},
      {20 * kMiB, 4000 * kMiB}, {100 * kMiB, 4096 * kMiB}, {UINT64_MAX, 4096 * kMiB},
  };
  // The limit is 200 times the archive size, kept between 64 MiB and 4096 MiB: 1 MiB gives 200
  // MiB, 100 KiB would give under 20 MiB and gets the floor, and 100 MiB or UINT64_MAX get the
  // ceiling.
  for (const auto& c : cases)
    EXPECT_EQ(UnpackBudget::for_archive(c.archive_size).limit(), c.limit) << c.archive_size;
}

TEST(UnpackBudgetTest, TakingPastTheLimitFailsAndRestartingCountsAgain) {
  UnpackBudget budget(10, 3);
  // Takes of 4 and 6 reach the limit of 10 exactly, which is allowed; one byte more fails.
  EXPECT_TRUE(budget.take(4).has_value());
  EXPECT_TRUE(budget.take(6).has_value());
  auto over = budget.take(1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(
      over.error().message(),
      "the archive unpacks to more than 10 bytes, the most allowed for an archive of 3 bytes");
  // Even a take of UINT64_MAX, which would overflow the count, fails.
  EXPECT_FALSE(budget.take(UINT64_MAX).has_value());
  // restart sets the count back to zero, so the full 10 fit again.
  budget.restart();
  EXPECT_TRUE(budget.take(10).has_value());
}

// Every pass over an archive has the whole budget; within a pass, the
// entries' bytes add up, a sparse file's holes included.
TEST(UnpackBudgetTest, EachPassOverAnArchiveReadsWithinItsBudget) {
  const std::string over =
      "!the archive unpacks to more than 1000 bytes, the most allowed for an archive of ";
  const std::string zip =
      testing::zip_of({{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}});
  // The map "0,1" holds one data byte at offset 0, but the file's size is 5000 and holes count, so
  // it passes 1000 with a single stored byte.
  const std::string sparse = testing::pax_entry(testing::pax_record("GNU.sparse.size", "5000") +
                                                testing::pax_record("GNU.sparse.map", "0,1")) +
                             testing::raw_tar_entry({"s.bin", '0', 1}, "x") + testing::kTarEnd;
  const struct {
    std::string name;
    std::string bytes;
    ArchiveFormat format;
    std::vector<EntrySummary> expected;
  } cases[] = {
      {"zip",
       zip,
       ArchiveFormat::Zip,
       {{"a.txt", false, true, std::string(600, 'a')},
        {"b.txt", false, true, over + std::to_string(zip.size()) + " bytes"}}},
      {"sparse tar",
       sparse,
       ArchiveFormat::Tar,
       {{"s.bin", false, true, over + std::to_string(sparse.size()) + " bytes"}}},
  };
  for (const auto& c : cases) {
    auto reader = ArchiveReader::create(c.bytes, c.format, UnpackBudget(1000, c.bytes.size()));
    ASSERT_TRUE(reader.has_value()) << c.name;
    EXPECT_EQ(testing::summarize(*reader), c.expected) << c.name;
    // The second pass gives the same result, so each pass starts with an empty count instead of
    // carrying the first pass's total.
    EXPECT_EQ(testing::summarize(*reader), c.expected) << c.name << ", second pass";
  }
}

TEST(UnpackBudgetTest, ABudgetedReaderCountsWhatItPassesOn) {
  MemoryReader inner("0123456789");
  UnpackBudget budget(8, 10);
  BudgetedReader reader(inner, budget);
  char buffer[6];
  auto first = reader.read(buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, 6u);
  // The second read would pass the limit of 8 and fails; the budget then reports 8 used.
  EXPECT_FALSE(reader.read(buffer).has_value());
  EXPECT_EQ(budget.used(), 8u);
}

}  // namespace
}  // namespace velk
