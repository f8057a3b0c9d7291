/*
 * Tests TarWriter's output byte by byte and by reading it back with other tools. Header fields are
 * checked at their fixed offsets within the first 512-byte block for both header modes, including
 * a checksum recomputed over the header. Long names are checked against their GNU long-name
 * record, then listed by the system tar and by python's tarfile. Files that cannot be read return
 * errors and add nothing, so finish then gives only the end marker.
 */
#include "framework/tar_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "framework/archive_summary.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr time_t kMtime = 1600000000;  // 2020-09-13 12:26:40 UTC

// Sets both the access and modification times to kMtime so the Complete cases have a known mtime
// field; any failure stops the test.
void set_mtime(const fs::path& p) {
  const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::string field(const std::string& block, size_t offset, size_t size) {
  return block.substr(offset, size);
}

TEST(TarWriterTest, HeaderFields) {
  TempDir tmp;
  tmp.write("d/f.txt", "hello");
  tmp.write("d/ro.txt", "r");
  fs::create_directory(tmp / "ro_dir");
  for (const char* p : {"d", "d/f.txt", "d/ro.txt", "ro_dir"}) set_mtime(tmp / p);
  // Read-only modes show whether a header mode copies the file's own permissions or writes fixed
  // ones.
  fs::permissions(tmp / "d/ro.txt", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(tmp / "ro_dir", fs::perms::owner_read | fs::perms::owner_exec);
  // Complete copies each file's mode, size and mtime (kMtime in octal); Deterministic writes 0755
  // for directories, 0644 for files and one fixed mtime, so ro_dir's 0555 and ro.txt's 0444 do not
  // come through.
  struct Case {
    TarHeaderMode mode;
    std::string path;
    bool dir;
    std::string mode_field;
    std::string mtime_field;
    std::string size_field;
  } cases[] = {
      {TarHeaderMode::Complete, "d", true, std::string("0000755\0", 8),
       std::string("13727410000\0", 12), std::string("00000000000\0", 12)},
      {TarHeaderMode::Complete, "d/f.txt", false, std::string("0000644\0", 8),
       std::string("13727410000\0", 12), std::string("00000000005\0", 12)},
      {TarHeaderMode::Complete, "d/ro.txt", false, std::string("0000444\0", 8),
       std::string("13727410000\0", 12), std::string("00000000001\0", 12)},
      {TarHeaderMode::Complete, "ro_dir", true, std::string("0000555\0", 8),
       std::string("13727410000\0", 12), std::string("00000000000\0", 12)},
      {TarHeaderMode::Deterministic, "ro_dir", true, std::string("0000755\0", 8),
       std::string("10461020230\0", 12), std::string("00000000000\0", 12)},
      {TarHeaderMode::Deterministic, "d/ro.txt", false, std::string("0000644\0", 8),
       std::string("10461020230\0", 12), std::string("00000000001\0", 12)},
  };
  for (const auto& c : cases) {
    TarWriter writer(c.mode);
    auto added =
        c.dir ? writer.append_dir(tmp / c.path, c.path) : writer.append_file(tmp / c.path, c.path);
    ASSERT_TRUE(added.has_value()) << c.path;
    const std::string tar = std::move(writer).finish();
    const std::string h = tar.substr(0, 512);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(field(h, 0, 100), c.path + std::string(100 - c.path.size(), '\0'));
    EXPECT_EQ(field(h, 100, 8), c.mode_field);
    // Owner and group ids are written as zero in every case.
    EXPECT_EQ(field(h, 108, 8), std::string("0000000\0", 8));
    EXPECT_EQ(field(h, 116, 8), std::string("0000000\0", 8));
    EXPECT_EQ(field(h, 124, 12), c.size_field);
    EXPECT_EQ(field(h, 136, 12), c.mtime_field);
    EXPECT_EQ(h[156], c.dir ? '5' : '0');
    // "ustar" followed by two spaces and a NUL is the magic and version of the old GNU header
    // layout.
    EXPECT_EQ(field(h, 257, 8), std::string("ustar  \0", 8));
    EXPECT_EQ(field(h, 265, 247), std::string(247, '\0'));  // no owner names, devices or prefix
    // The checksum is the byte sum of the header with its own eight bytes counted as spaces,
    // written as six octal digits, a NUL and a space.
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i)
      sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
    char expected_sum[9];
    std::snprintf(expected_sum, sizeof expected_sum, "%06o", sum);
    EXPECT_EQ(field(h, 148, 8), std::string(expected_sum, 6) + std::string("\0 ", 2));
    // Contents of up to 512 bytes take one zero-padded data block and a directory takes none; two
    // zero blocks close the archive.
    const size_t data = c.dir ? 0 : 512;
    EXPECT_EQ(tar.size(), 512 + data + 1024);
    EXPECT_EQ(tar.substr(512 + data), std::string(1024, '\0'));
  }
}

TEST(TarWriterTest, LongNamesUseGnuRecordsThatToolsRead) {
  TempDir tmp;
  tmp.write("f", "content");
  const std::string names[] = {std::string(99, 'a'), std::string(100, 'b'),
                               "dir/" + std::string(150, 'c')};
  TarWriter writer;
  for (const auto& n : names) ASSERT_TRUE(writer.append_file(tmp / "f", n).has_value());
  // Entries go in order: names[0] takes blocks 0 and 1, so the long-name record for names[1]
  // starts at block 2, its name sits in block 3 and its real header in block 4.
  const std::string tar = std::move(writer).finish();
  // 99 bytes fit; from 100 on a "././@LongLink" record ('L') comes first.
  EXPECT_EQ(tar.substr(512 * 2, 13), "././@LongLink");
  EXPECT_EQ(tar[512 * 2 + 156], 'L');
  EXPECT_EQ(tar.substr(512 * 2 + 124, 12), std::string("00000000145\0", 12));  // 101 bytes
  // The long name is stored with a trailing NUL, hence 101 bytes, and the real header carries its
  // first 100 bytes.
  EXPECT_EQ(tar.substr(512 * 3, 101), names[1] + '\0');
  EXPECT_EQ(tar.substr(512 * 4, 100), names[1]);

  // names[2], 154 bytes with a directory part, reads back whole as well.
  EXPECT_EQ(testing::summarize(tar, ArchiveFormat::Tar),
            (std::vector<testing::EntrySummary>{{names[0], false, true, "content"},
                                                {names[1], false, true, "content"},
                                                {names[2], false, true, "content"}}));
  std::ofstream(tmp / "o.tar", std::ios::binary) << tar;
  // The system tar and python's tarfile list all three names in order, so the records are readable
  // by other tools and not only by summarize.
  const auto listed = testing::run_command({"tar", "-tf", "o.tar"}, tmp.path());
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.output, names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
  const auto python =
      testing::run_command({"python3", "-c",
                            "import tarfile; print([m.name for m in tarfile.open('o.tar')] == "
                            "['" +
                                names[0] + "', '" + names[1] + "', '" + names[2] + "'])"},
                           tmp.path());
  EXPECT_EQ(python.output, "True\n");
}

TEST(TarWriterTest, EmptyArchiveIsTheEndMarker) {
  // With no entries, finish writes only the two zero blocks that end an archive.
  EXPECT_EQ(TarWriter().finish(), std::string(1024, '\0'));
}

TEST(TarWriterTest, FilesThatCannotBeArchived) {
  TempDir tmp;
  fs::create_directory(tmp / "dir");
  TarWriter writer;
  auto missing = writer.append_file(tmp / "missing", "missing");
  ASSERT_FALSE(missing.has_value());
  // The messages carry the operating system's text and error number.
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
  auto dir = writer.append_file(tmp / "dir", "dir");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "Is a directory (os error 21)");
  // Failed appends leave no partial entry behind: the archive is still just the end marker.
  EXPECT_EQ(std::move(writer).finish(), std::string(1024, '\0'));
}

}  // namespace
}  // namespace velk
