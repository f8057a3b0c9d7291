/*
 * Tests gzip decoding and tar unpacking against archives built by python's tarfile and by zlib.
 * The gunzip helper drains a GzipDecoder in fixed-size reads until a read returns zero bytes. The
 * unpack helper turns a ToolEntry list into a tar, reads it from memory and unpacks it under a
 * budget sized for that tar. The tar tests check what lands on disk through list_tree and mode_of:
 * permission bits, skipped links, things in the way replaced, paths that lead out of the target
 * refused, and the budget ending the unpacking.
 */
#include "framework/tar_unpack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/gzip_decoder.h"
#include "framework/tool_archive.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::ToolEntry;
using Type = ToolEntry::Type;
using Lines = std::vector<std::string>;

// Reads at most `chunk` bytes per call and appends what each read gave; a read of zero ends the
// stream, and the first error from creating the decoder or from any read is returned unchanged.
std::expected<std::string, IoError> gunzip(std::string_view compressed, size_t chunk = 4096) {
  auto decoder = GzipDecoder::create(compressed);
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    auto n = decoder->read(buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return out;
    out.append(buffer, 0, *n);
  }
}

// The budget is for_archive of the tar's own size, so these small archives stay far below it.
std::expected<void, IoError> unpack(const std::vector<ToolEntry>& entries, const fs::path& dir) {
  const std::string tar = testing::python_tar(entries);
  MemoryReader reader(tar);
  return unpack_tar(reader, dir, UnpackBudget::for_archive(tar.size()));
}

// Keeps only the permission bits, since 07777 drops the file type; a failed stat gives 0, so a
// missing file fails any executable-bit check below.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(GzipDecoderTest, DecompressesWhateverTheReadSize) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7919 % 1000) + ",";
  const std::string compressed = testing::gzip_compress(data);
  // Reads of 1 and 7 bytes make the decoder hand out its output in many small pieces, while 65536
  // takes it in a few large reads.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
    auto out = gunzip(compressed, chunk);
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(*out, data);
  }
  // What follows the member is not read.
  auto with_tail = gunzip(compressed + "not gzip");
  ASSERT_TRUE(with_tail.has_value());
  EXPECT_EQ(*with_tail, data);
}

TEST(GzipDecoderTest, CorruptOrCutDataFails) {
  const std::string compressed = testing::gzip_compress("hello, hello, hello");
  std::string bad_checksum = compressed;
  // A gzip member ends with a four-byte CRC-32 and a four-byte length, so size - 6 falls inside
  // the CRC-32, and flipping one bit there makes the data check fail.
  bad_checksum[bad_checksum.size() - 6] ^= 0x01;
  const struct {
    std::string bytes;
    IoErrorKind kind;
    std::string message;
  } cases[] = {
      {"plain text, not gzip", IoErrorKind::InvalidData, "incorrect header check"},
      {bad_checksum, IoErrorKind::InvalidData, "incorrect data check"},
      {compressed.substr(0, compressed.size() - 3), IoErrorKind::UnexpectedEof,
       "gzip data ends inside the stream"},
      {"", IoErrorKind::UnexpectedEof, "gzip data ends inside the stream"},
  };
  // Cutting three bytes leaves the trailer incomplete, and empty input has no header at all; both
  // count as the stream ending early, not as bad data.
  for (const auto& c : cases) {
    auto out = gunzip(c.bytes);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), c.kind);
    EXPECT_EQ(out.error().message(), c.message);
  }
}

TEST(TarUnpackTest, UnpacksFilesAndDirectoriesWithTheirExecutableBit) {
  const testing::TempDir dir;
  auto unpacked = unpack({{"./", "", Type::Dir},
                          {"m-1/", "", Type::Dir},
                          {"m-1/bin/mvn", "#!/bin/sh\n", Type::Executable},
                          {"m-1/conf/settings.xml", "<settings/>"},
                          {"m-1/lib/", "", Type::Dir},
                          {"m-1/link", "bin/mvn", Type::Symlink},
                          {"m-1/hard", "m-1/bin/mvn", Type::Hardlink}},
                         dir.path());
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
  // Links are skipped: they would be the one way to point out of the directory.
  EXPECT_EQ(testing::list_tree(dir.path()),
            (Lines{"m-1/", "m-1/bin/", "m-1/bin/mvn=#!/bin/sh\n", "m-1/conf/",
                   "m-1/conf/settings.xml=<settings/>", "m-1/lib/"}));
  // 0111 masks the owner, group and other execute bits: the executable entry must have all three
  // and the plain file none.
  EXPECT_EQ(mode_of(dir / "m-1/bin/mvn") & 0111, 0111u);
  EXPECT_EQ(mode_of(dir / "m-1/conf/settings.xml") & 0111, 0u);
}

TEST(TarUnpackTest, ReplacesWhatStandsInTheWay) {
  const testing::TempDir dir;
  const testing::TempDir outside;
  // Each of these stands where an entry goes: a file to overwrite, a directory where a file goes,
  // a file where a directory goes, and a symlink to a file outside the root.
  outside.write("secret", "keep");
  dir.write("m/old.txt", "old");
  dir.write("m/bin/mvn/x", "a directory where a file goes");
  dir.write("m/conf", "a file where a directory goes");
  fs::create_symlink(outside / "secret", dir / "m/settings.xml");
  auto unpacked = unpack({{"m/old.txt", "new"},
                          {"m/bin/mvn", "launcher", Type::Executable},
                          {"m/conf/", "", Type::Dir},
                          {"m/settings.xml", "<settings/>"}},
                         dir.path());
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
  EXPECT_EQ(testing::list_tree(dir.path()), (Lines{"m/", "m/bin/", "m/bin/mvn=launcher", "m/conf/",
                                                   "m/old.txt=new", "m/settings.xml=<settings/>"}));
  // The symlink was replaced, not written through, so the file it pointed at keeps its content.
  EXPECT_EQ(testing::read_all(outside / "secret"), "keep");
}

TEST(TarUnpackTest, EntriesThatLeadOutAreRefusedBeforeAnythingOfThemIsWritten) {
  const struct {
    std::vector<ToolEntry> entries;
    std::string message;
  } cases[] = {
      {{{"m/a", "a"}, {"../evil", "x"}, {"m/b", "b"}}, "../evil climbs out of {root}"},
      {{{"m/a", "a"}, {"m/../../evil", "x"}}, "m/../../evil climbs out of {root}"},
      {{{"m/a", "a"}, {"/tmp/evil", "x"}}, "/tmp/evil climbs out of {root}"},
      {{{"m/a", "a"}, {"../evil/", "", Type::Dir}}, "../evil/ climbs out of {root}"},
      {{{"m/a", "a"}, {"out/evil", "x"}}, "{root}/out is a link that leads out of {root}"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh parent holding the root and a root/out link to a sibling directory,
    // so a write through the link would show up in the listing.
    const testing::TempDir parent;
    const fs::path root = parent / "root";
    fs::create_directories(root);
    fs::create_directories(parent / "elsewhere");
    fs::create_symlink(parent / "elsewhere", root / "out");
    auto unpacked = unpack(c.entries, root);
    // Unpacking stops at the refused entry: in the first case m/b comes after it and is absent
    // from the listing checked below.
    ASSERT_FALSE(unpacked.has_value()) << c.message;
    EXPECT_EQ(unpacked.error().kind(), IoErrorKind::InvalidInput);
    std::string expected = c.message;
    // Replaces every "{root}", six characters long, with the root path, searching from the start
    // again after each replacement.
    for (size_t at; (at = expected.find("{root}")) != std::string::npos;)
      expected.replace(at, 6, root.string());
    EXPECT_EQ(unpacked.error().message(), expected);
    // What came before stays; nothing lands outside the root.
    EXPECT_EQ(testing::list_tree(parent.path()),
              (Lines{"elsewhere/", "root/", "root/m/", "root/m/a=a",
                     "root/out -> " + (parent / "elsewhere").string()}));
  }
}

TEST(TarUnpackTest, AFileEntryNamingTheRootIsRefused) {
  const testing::TempDir dir;
  // "./" would be an old-style directory entry: the root itself, kept.
  auto unpacked = unpack({{".", "x"}}, dir.path());
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_EQ(unpacked.error().message(), "tar entry . names no file");
  // The refusal leaves the root a directory, so nothing was written over it.
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

// The carried distribution unpacks through the same budget as downloads: a
// file that passes it is removed, what came before stays, nothing follows.
TEST(TarUnpackTest, AFileThatPassesTheBudgetIsRemovedAndEndsTheUnpacking) {
  const testing::TempDir dir;
  const std::string tar = testing::python_tar(
      {{"m/a", std::string(400, 'a')}, {"m/big", std::string(800, 'b')}, {"m/z", "z"}});
  MemoryReader reader(tar);
  // With a limit of 1000, m/a's 400 bytes fit, but m/big's 800 would bring the total to 1200, so
  // the budget fails inside m/big and m/z is never reached.
  auto unpacked = unpack_tar(reader, dir.path(), UnpackBudget(1000, tar.size()));
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_EQ(unpacked.error().message(),
            "Failed to write file at " + (dir / "m/big").string() +
                ": the archive unpacks to more than 1000 bytes, the most allowed for an archive "
                "of " +
                std::to_string(tar.size()) + " bytes");
  EXPECT_EQ(testing::list_tree(dir.path()), (Lines{"m/", "m/a=" + std::string(400, 'a')}));
}

}  // namespace
}  // namespace velk
