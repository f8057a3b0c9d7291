#include "framework/zip_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "framework/archive_summary.h"
#include "support/must.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

using testing::TempDir;

TEST(ZipDateTimeTest, FieldsAndLimits) {
  struct Case {
    int fields[6];
    ZipDateTime expected;
  } cases[] = {
      {{2023, 1, 1, 0, 0, 0}, {(43 << 9) | (1 << 5) | 1, 0}},
      {{2107, 12, 31, 23, 59, 59}, {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29}},
      {{1980, 1, 1, 0, 0, 1}, {0x21, 0}},
      {{1979, 12, 31, 23, 59, 59}, {0x21, 0}},
      {{2108, 1, 1, 0, 0, 0}, {0x21, 0}},
  };
  for (const auto& c : cases) {
    const auto& f = c.fields;
    EXPECT_EQ(ZipDateTime::from_fields(f[0], f[1], f[2], f[3], f[4], f[5]), c.expected) << f[0];
  }
  // 1600000000 is 2020-09-13 12:26:40 UTC.
  EXPECT_EQ(ZipDateTime::from_utc(std::chrono::system_clock::from_time_t(1600000000)),
            ZipDateTime::from_fields(2020, 9, 13, 12, 26, 40));
}

std::string write_zip(unsigned threads,
                      const std::vector<std::pair<std::string, std::string>>& files) {
  auto writer = testing::must(ZipWriter::create(threads));
  const ZipDateTime t = ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0);
  testing::must(writer.add_directory("d/", {040755, t, 6}));
  for (const auto& [name, content] : files)
    testing::must(writer.add_file(name, content, {0100755, t, 6}));
  return testing::must(std::move(writer).finish());
}

TEST(ZipWriterTest, EntriesAsToolsSeeThem) {
  TempDir tmp;
  const std::string zip = write_zip(1, {{"d/a.txt", "aaaaaaaaaaaaaaaaaaaa"}, {"d/empty", ""}});
  std::ofstream(tmp / "o.zip", std::ios::binary) << zip;
  EXPECT_EQ(testing::run_command({"unzip", "-tq", "o.zip"}, tmp.path()).exit_code, 0);
  const auto info =
      testing::run_command({"python3", "-c",
                            "import zipfile\n"
                            "for i in zipfile.ZipFile('o.zip').infolist():\n"
                            "    print(i.filename, oct(i.external_attr >> 16), i.date_time, "
                            "i.compress_type, i.create_system, i.flag_bits)\n"},
                           tmp.path());
  EXPECT_EQ(info.output,
            "d/ 0o40755 (2023, 1, 1, 0, 0, 0) 0 3 0\n"
            "d/a.txt 0o100755 (2023, 1, 1, 0, 0, 0) 8 3 0\n"
            "d/empty 0o100755 (2023, 1, 1, 0, 0, 0) 8 3 0\n");
}

TEST(ZipWriterTest, ParallelCompressionWritesTheSameArchive) {
  std::mt19937 random(7);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 120; ++i) {
    std::string content;
    // A few entries larger than a worker's share, most small, some empty.
    const size_t size =
        i % 20 == 0 ? (300 << 10) + static_cast<size_t>(i) : static_cast<size_t>(random() % 12000);
    const uint32_t letters = i % 3 == 0 ? 26 : 4;
    for (size_t j = 0; j < size; ++j)
      content.push_back(static_cast<char>('a' + (random() >> 8) % letters));
    files.emplace_back("d/f" + std::to_string(i), std::move(content));
  }
  const std::string single = write_zip(1, files);
  EXPECT_EQ(write_zip(4, files), single);
  EXPECT_EQ(write_zip(16, files), single);
  auto read_back = testing::summarize(single, ArchiveFormat::Zip);
  ASSERT_EQ(read_back.size(), files.size() + 1);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(read_back[i + 1].content, files[i].second);
}

TEST(ZipWriterTest, ArchiveWithoutEntries) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(testing::summarize(*bytes, ArchiveFormat::Zip).empty());
}

TEST(ZipWriterTest, MoreEntriesThanTheEndRecordCountsGetTheZip64EndRecords) {
  constexpr int kEntries = 70'000;
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  const ZipDateTime t = ZipDateTime::from_fields(2023, 1, 1, 0, 0, 0);
  for (int i = 0; i < kEntries; ++i) {
    std::string name = std::to_string(i);
    name += '/';
    ASSERT_TRUE(writer->add_directory(name, {040755, t, 6}).has_value());
  }
  ASSERT_TRUE(writer->add_file("last", "content", {0100644, t, 6}).has_value());
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  const auto entries = testing::summarize(*bytes, ArchiveFormat::Zip);
  ASSERT_EQ(entries.size(), kEntries + 1u);
  EXPECT_EQ(entries.back(), (testing::EntrySummary{"last", false, true, "content"}));
  TempDir tmp;
  std::ofstream(tmp / "o.zip", std::ios::binary) << *bytes;
  EXPECT_EQ(testing::run_command({"python3", "-c",
                                  "import zipfile\n"
                                  "z = zipfile.ZipFile('o.zip')\n"
                                  "print(len(z.infolist()), z.read('last').decode())\n"},
                                 tmp.path())
                .output,
            "70001 content\n");
}

TEST(ZipWriterTest, DuplicateNameIsAnError) {
  auto writer = ZipWriter::create();
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->add_file("a", "1", {}).has_value());
  auto again = writer->add_file("a", "2", {});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(error_chain(std::get<ZipError>(again.error())),
            "invalid Zip archive: Duplicate filename");
  auto bytes = std::move(*writer).finish();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(testing::summarize(*bytes, ArchiveFormat::Zip),
            (std::vector<testing::EntrySummary>{{"a", false, true, "1"}}));
}

}  // namespace
}  // namespace velk
