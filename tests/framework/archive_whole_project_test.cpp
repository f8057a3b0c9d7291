/*
 * Checks archive_whole_project, which packs a directory tree into zip, tar or zstd-compressed tar
 * bytes. The result is read back with ArchiveReader through summarize, handed to outside tools
 * (unzip, tar, zstd, Python), and its header fields are compared with fixed values. pack passes a
 * fixed clock and a thread count, so timestamps in the headers are predictable. WholeProject runs
 * each case once per format; WholeProjectZip and WholeProjectTar check headers only one format
 * has.
 */
#include "framework/archive_whole_project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/archive_format_printer.h"
#include "framework/archive_summary.h"
#include "support/forked_child.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::EntrySummary;
using testing::summarize;
using testing::TempDir;

// 2023-05-06 07:08:11 UTC
const auto kClock = [] { return std::chrono::system_clock::from_time_t(1683356891); };

// A failure is recorded without stopping the test, and the empty string returned then shows up as
// a "!"-entry in later comparisons.
std::string pack(ArchiveFormat format, const fs::path& root, unsigned threads = 1) {
  auto bytes = archive_whole_project(format, root, {threads, kClock});
  EXPECT_TRUE(bytes.has_value()) << error_chain(bytes.error());
  return bytes ? *bytes : std::string();
}

// Only the names, sorted, for tests that care about which entries exist and not about their
// content.
std::vector<std::string> paths(const std::string& archive, ArchiveFormat format) {
  std::vector<std::string> out;
  for (const auto& e : summarize(archive, format)) out.push_back(e.path);
  std::sort(out.begin(), out.end());
  return out;
}

// The names a format gives to directories: zip adds a trailing "/".
std::string dir_name(ArchiveFormat format, const std::string& name) {
  return format == ArchiveFormat::Zip ? name + "/" : name;
}

class WholeProject : public ::testing::TestWithParam<ArchiveFormat> {
 protected:
  TempDir tmp_;
};

TEST_P(WholeProject, NamesStartWithTheRootAndUseSlashes) {
  tmp_.write("ex1/src/a.c", "int main() {}\n");
  const ArchiveFormat f = GetParam();
  const std::vector<EntrySummary> expected = {
      {dir_name(f, "ex1"), true, false, ""},
      {dir_name(f, "ex1/src"), true, false, ""},
      {"ex1/src/a.c", false, true, "int main() {}\n"},
  };
  EXPECT_EQ(summarize(pack(f, tmp_ / "ex1"), f), expected);
  // A trailing slash on the root changes nothing: names still begin with the root's own name.
  EXPECT_EQ(summarize(pack(f, tmp_.path().string() + "/ex1/"), f), expected);
}

// A .velk.lock file and a .velk.lock directory, with everything under it, are both left out. A
// root holding only a lock file packs to just the root entry.
TEST_P(WholeProject, LockFilesAndDirectoriesAreLeftOut) {
  tmp_.write("ex/.velk.lock", "");
  tmp_.write("ex/sub/.velk.lock/inside.txt", "x");
  tmp_.write("ex/sub/kept.txt", "k");
  tmp_.write("only/.velk.lock", "");
  const ArchiveFormat f = GetParam();
  EXPECT_EQ(
      paths(pack(f, tmp_ / "ex"), f),
      (std::vector<std::string>{dir_name(f, "ex"), dir_name(f, "ex/sub"), "ex/sub/kept.txt"}));
  EXPECT_EQ(paths(pack(f, tmp_ / "only"), f), (std::vector<std::string>{dir_name(f, "only")}));
}

TEST_P(WholeProject, LinksAreArchivedAsWhatTheyPointTo) {
  tmp_.write("ex/d/in.txt", "in");
  tmp_.write("ex/f.txt", "file");
  fs::create_directory_symlink("d", tmp_ / "ex/to_dir");
  fs::create_symlink("f.txt", tmp_ / "ex/to_file");
  fs::create_symlink("nowhere", tmp_ / "ex/dangling");
  const ArchiveFormat f = GetParam();
  auto entries = summarize(pack(f, tmp_ / "ex"), f);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });
  // to_dir shows as a directory without d's file inside it, to_file carries f.txt's content, and
  // the dangling link is left out with no error.
  EXPECT_EQ(entries, (std::vector<EntrySummary>{
                         {dir_name(f, "ex"), true, false, ""},
                         {dir_name(f, "ex/d"), true, false, ""},
                         {"ex/d/in.txt", false, true, "in"},
                         {"ex/f.txt", false, true, "file"},
                         {dir_name(f, "ex/to_dir"), true, false, ""},
                         {"ex/to_file", false, true, "file"},
                     }));
}

// The 120-character name is too long for a plain tar header's name field, so extracting it with
// tar checks that the long-name form is readable.
TEST_P(WholeProject, ToolsAcceptTheArchive) {
  tmp_.write("ex/src/" + std::string(120, 'n') + ".txt", "long name");
  tmp_.write("ex/src/main.py", "print('hi')\n");
  const ArchiveFormat f = GetParam();
  const std::string file = f == ArchiveFormat::Zip   ? "o.zip"
                           : f == ArchiveFormat::Tar ? "o.tar"
                                                     : "o.tar.zst";
  std::ofstream(tmp_ / file, std::ios::binary) << pack(f, tmp_ / "ex");
  std::vector<std::string> check;
  switch (f) {
    case ArchiveFormat::Zip:
      check = {"unzip", "-tq", file};
      break;
    case ArchiveFormat::Tar:
      check = {"tar", "-tvf", file};
      break;
    case ArchiveFormat::TarZstd:
      check = {"zstd", "-tq", file};
      break;
  }
  const auto r = testing::run_command(check, tmp_.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  if (f != ArchiveFormat::Zip) {
    fs::create_directory(tmp_ / "out");
    // tar reads the zstd archive as well, finding the compression on its own.
    EXPECT_EQ(testing::run_command({"tar", "-xf", file, "-C", "out"}, tmp_.path()).exit_code, 0);
    EXPECT_EQ(testing::read_all(tmp_ / "out/ex/src" / (std::string(120, 'n') + ".txt")),
              "long name");
  }
}

TEST_P(WholeProject, MissingRootIsAWalkError) {
  auto bytes = archive_whole_project(GetParam(), tmp_ / "missing");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind(), FrameworkError::Kind::WalkDir);
  // The OS message appears twice in the chain, once from the walk's own text and once from its
  // cause.
  const std::string os = "No such file or directory (os error 2)";
  EXPECT_EQ(error_chain(bytes.error()),
            "IO error for operation on " + (tmp_ / "missing").string() + ": " + os + ": " + os);
}

// path() keeps the raw bytes relative to the root's parent, while the message shows the bad byte
// replaced.
TEST_P(WholeProject, NameThatIsNotUtf8) {
  tmp_.write("ex/bad\xff.txt", "x");
  auto bytes = archive_whole_project(GetParam(), tmp_ / "ex");
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().kind(), FrameworkError::Kind::InvalidUtf8);
  EXPECT_EQ(bytes.error().path(), fs::path("ex/bad\xff.txt"));
  EXPECT_EQ(error_chain(bytes.error()), "Path ex/bad\xef\xbf\xbd.txt is not valid UTF-8");
}

// Packed by a child that gives up root, which would read the file anyway.
TEST_P(WholeProject, UnreadableFile) {
  const fs::path secret = tmp_.write("ex/secret.txt", "s");
  // The parent directory is opened to all, so that the unprivileged child can reach the file it
  // cannot read.
  fs::permissions(tmp_.path(), fs::perms::all);
  fs::permissions(secret, fs::perms::none);
  const auto packed = testing::text_from_unprivileged_child([&] {
    auto bytes = archive_whole_project(GetParam(), tmp_ / "ex");
    return bytes ? std::string("packed") : error_chain(bytes.error());
  });
  if (!packed) GTEST_SKIP() << "cannot switch to an unprivileged user";
  const std::string denied = "Permission denied (os error 13)";
  // Zip fails when opening the file and names it; tar reports only a write failure.
  if (GetParam() == ArchiveFormat::Zip) {
    EXPECT_EQ(*packed, "File IO error: Failed to open file at " + secret.string() + ": " + denied);
  } else {
    EXPECT_EQ(*packed, "Failed to write tar archive: " + denied);
  }
}

TEST_P(WholeProject, MoreThreadsWriteTheSameArchive) {
  // Forty files of growing size spread over five directories, enough to give several threads work.
  for (int i = 0; i < 40; ++i) {
    std::string content;
    for (int j = 0; j < i * 600; ++j) content += std::to_string(j * i) + (j % 7 == 0 ? "\n" : " ");
    tmp_.write("ex/d" + std::to_string(i % 5) + "/f" + std::to_string(i), content);
  }
  const std::string single = pack(GetParam(), tmp_ / "ex", 1);
  // Zip and tar bytes must not depend on the thread count.
  if (GetParam() != ArchiveFormat::TarZstd) {
    EXPECT_EQ(pack(GetParam(), tmp_ / "ex", 0), single);
    EXPECT_EQ(pack(GetParam(), tmp_ / "ex", 8), single);
    return;
  }
  // libzstd's workers cut the stream into jobs of their own: one stream for
  // any number of workers, holding the tar that one thread writes.
  const std::string threaded = pack(GetParam(), tmp_ / "ex", 0);
  EXPECT_EQ(pack(GetParam(), tmp_ / "ex", 8), threaded);
  EXPECT_EQ(summarize(threaded, GetParam()), summarize(single, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeProject,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::Tar,
                                           ArchiveFormat::TarZstd),
                         [](const auto& p) { return std::string(archive_format_name(p.param)); });

TEST(WholeProjectZip, EntryHeaders) {
  TempDir tmp;
  tmp.write("ex/f.txt", "data");
  std::ofstream(tmp / "o.zip", std::ios::binary) << pack(ArchiveFormat::Zip, tmp / "ex");
  const auto info = testing::run_command(
      {"python3", "-c",
       "import zipfile\n"
       "for i in zipfile.ZipFile('o.zip').infolist():\n"
       "    print(i.filename, oct(i.external_attr >> 16), i.date_time, i.compress_type)\n"},
      tmp.path());
  // Directories are stored (method 0) with mode 40755 and files are deflated (method 8) with mode
  // 100644. The clock's odd second shows as the even second below it, because zip times keep
  // two-second steps.
  EXPECT_EQ(info.output,
            "ex/ 0o40755 (2023, 5, 6, 7, 8, 10) 0\n"
            "ex/f.txt 0o100644 (2023, 5, 6, 7, 8, 10) 8\n");
}

TEST(WholeProjectZip, ClockReadForEachEntryAndYearsOutsideTheRange) {
  TempDir tmp;
  tmp.write("ex/a", "a");
  tmp.write("ex/b", "b");
  int reads = 0;
  auto far_future = [&] {
    ++reads;
    return std::chrono::system_clock::from_time_t(7258118400);  // 2200-01-01
  };
  auto bytes = archive_whole_project(ArchiveFormat::Zip, tmp / "ex", {1, far_future});
  ASSERT_TRUE(bytes.has_value());
  // One clock read per entry: ex/, ex/a and ex/b.
  EXPECT_EQ(reads, 3);
  std::ofstream(tmp / "o.zip", std::ios::binary) << *bytes;
  const auto info = testing::run_command(
      {"python3", "-c",
       "import zipfile\nprint({i.date_time for i in zipfile.ZipFile('o.zip').infolist()})"},
      tmp.path());
  // A year the zip date field cannot hold shows as the earliest date it can.
  EXPECT_EQ(info.output, "{(1980, 1, 1, 0, 0, 0)}\n");
}

TEST(WholeProjectTar, EmptyRootAndHeaderValues) {
  TempDir tmp;
  fs::create_directory(tmp / "empty");
  const std::string tar = pack(ArchiveFormat::Tar, tmp / "empty");
  // One 512-byte header for the root directory plus the two 512-byte zero blocks that end a tar
  // archive.
  EXPECT_EQ(tar.size(), 512u + 1024u);
  EXPECT_EQ(summarize(tar, ArchiveFormat::Tar),
            (std::vector<EntrySummary>{{"empty", true, false, ""}}));

  tmp.write("ex/rw.txt", "rw");
  const fs::path ro = tmp.write("ex/ro.txt", "ro");
  // Only the owner can read, yet the expected mode below is 444: the packer writes 444 for a
  // read-only file, 644 for others and 755 for directories.
  fs::permissions(ro, fs::perms::owner_read);
  const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ro.c_str(), times, 0), 0);
  std::ofstream(tmp / "o.tar", std::ios::binary) << pack(ArchiveFormat::Tar, tmp / "ex");
  const auto info =
      testing::run_command({"python3", "-c",
                            "import tarfile\n"
                            "for m in sorted(tarfile.open('o.tar'), key=lambda m: m.name):\n"
                            "    print(m.name, oct(m.mode), m.uid, m.gid, m.uname == '', m.mtime "
                            "if m.name.endswith('ro.txt') else '')\n"},
                           tmp.path());
  // Owner and group are 0 with no user name. Only ro.txt's modification time, set above with
  // utimensat, is compared.
  EXPECT_EQ(info.output,
            "ex 0o755 0 0 True \n"
            "ex/ro.txt 0o444 0 0 True 1500000000\n"
            "ex/rw.txt 0o644 0 0 True \n");
}

}  // namespace
}  // namespace velk
