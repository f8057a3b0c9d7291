/*
 * These tests check build_submission_archive, which packs an exercise's student files into a zip,
 * a tar or a zstd-compressed tar, for Make, NoTests and settings-driven rules. Archives are
 * checked through summarize, which reduces each entry to its name, kind and content. Where header
 * fields matter, python3's zipfile and tarfile modules list them. The fixture builds a Make
 * exercise whose src tree holds the student files plus a directory symlink, and the parameterised
 * tests run the same checks in all three formats. The other tests cover fixed versus real header
 * data, .velknosubmit markers, unreadable directories, special files, failure messages, naive
 * packing and entry-name rules.
 */
#include "plugins/submission_archive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "framework/archive_format_printer.h"
#include "framework/archive_summary.h"
#include "framework/archive_whole_project.h"
#include "framework/zstd_stream.h"
#include "plugins/layout.h"
#include "plugins/submission_archive_writer.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "util/error.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::EntrySummary;
using testing::summarize;
using Entries = std::vector<EntrySummary>;

// Expected summaries: a directory has no content, and a file carries its text.
EntrySummary dir(std::string path) { return {std::move(path), true, false, ""}; }
EntrySummary file(std::string path, std::string content = "") {
  return {std::move(path), false, true, std::move(content)};
}

// What python reads of each entry: zip "name mode date", tar "name mode
// mtime uid gid".
std::vector<std::string> python_listing(const std::string& bytes, ArchiveFormat format) {
  const testing::TempDir tmp;
  tmp.write("a", bytes);
  const char* script =
      format == ArchiveFormat::Zip
          ? "import sys, zipfile\n"
            "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
            "    print(i.filename, oct(i.external_attr >> 16), '%04d-%02d-%02d %02d:%02d:%02d' % "
            "i.date_time)\n"
          : "import sys, tarfile\n"
            "for m in tarfile.open(sys.argv[1]):\n"
            "    print(m.name, oct(m.mode), m.mtime, m.uid, m.gid)\n";
  const auto result = testing::run_command({"python3", "-c", script, (tmp / "a").string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < result.output.size()) {
    const size_t end = result.output.find('\n', start);
    lines.push_back(result.output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Records a build failure and returns an empty string, so the later comparisons fail instead of
// dereferencing an error.
std::string bytes_of(std::expected<std::string, PluginDispatchError> built) {
  if (!built) ADD_FAILURE() << error_chain(built.error());
  return built ? std::move(*built) : std::string();
}

// A make exercise: its student files lie under src.
class SubmissionArchiveTest : public ::testing::Test {
 protected:
  // The Makefile makes this a Make exercise. "Zeta.c" sorts before "alpha.c" only in byte order,
  // so the expected lists check how names are ordered. The symlink target "lib" is relative to
  // src.
  void SetUp() override {
    tmp_.write("ex1/Makefile", "all:");
    tmp_.write("ex1/.velkproject.yml", "");
    tmp_.write("ex1/test/t.c", "test");
    tmp_.write("ex1/src/main.c", "main");
    tmp_.write("ex1/src/alpha.c", "alpha");
    tmp_.write("ex1/src/Zeta.c", "zeta");
    tmp_.write("ex1/src/lib/util.c", "util");
    fs::create_directory_symlink("lib", tmp_ / "ex1/src/linked");
  }
  [[nodiscard]] fs::path exercise() const { return tmp_ / "ex1"; }

  testing::TempDir tmp_;
};

class SubmissionArchiveFormats : public SubmissionArchiveTest,
                                 public ::testing::WithParamInterface<ArchiveFormat> {};

// Only src and what lies under it are packed: test/t.c, the Makefile and the settings file stay
// out. The symlinked directory appears as a bare directory entry, so util.c is not packed a second
// time through it.
TEST_P(SubmissionArchiveFormats, HoldsTheStudentFilesInNameOrderUnderTheExercisesName) {
  // Zip directory names end in "/", tar ones do not.
  const std::string slash = GetParam() == ArchiveFormat::Zip ? "/" : "";
  const auto dir = [&](std::string path) { return velk::dir(path + slash); };
  const Entries expected = {
      dir("ex1/src"),
      file("ex1/src/Zeta.c", "zeta"),
      file("ex1/src/alpha.c", "alpha"),
      dir("ex1/src/lib"),
      file("ex1/src/lib/util.c", "util"),
      dir("ex1/src/linked"),
      file("ex1/src/main.c", "main"),
  };
  // A trailing slash on the root must not change the entry names.
  for (const fs::path& root : {exercise(), fs::path(exercise().string() + "/")}) {
    const std::string bytes = bytes_of(build_submission_archive(root, GetParam(), false, false));
    EXPECT_EQ(summarize(bytes, GetParam()), expected) << root;
  }
}

// With the first flag set, a later modification time and narrower permissions still give identical
// bytes. So do the extra argument of 4.
TEST_P(SubmissionArchiveFormats, DeterministicArchivesOfOneTreeAreTheSameBytes) {
  const std::string first = bytes_of(build_submission_archive(exercise(), GetParam(), true, false));
  fs::last_write_time(exercise() / "src/main.c", fs::file_time_type::clock::now());
  fs::permissions(exercise() / "src/alpha.c", fs::perms::owner_read);
  ASSERT_EQ(bytes_of(build_submission_archive(exercise(), GetParam(), true, false)), first);
  ASSERT_EQ(bytes_of(build_submission_archive(exercise(), GetParam(), true, false, 4)), first);
}

// A marker at the exercise root empties the archive. For tar the bytes are exactly two 512-byte
// zero blocks, the end-of-archive record, after zstd decoding where that applies. The zip only has
// its entry list checked.
TEST_P(SubmissionArchiveFormats, AMarkerAtTheTopLeavesAnEmptyArchive) {
  tmp_.write("ex1/.velknosubmit", "");
  const std::string bytes =
      bytes_of(build_submission_archive(exercise(), GetParam(), false, false));
  EXPECT_EQ(summarize(bytes, GetParam()), Entries{});
  std::string tar = bytes;
  if (GetParam() == ArchiveFormat::TarZstd) {
    auto decoder = ZstdDecoder::create(bytes);
    ASSERT_TRUE(decoder.has_value());
    tar = read_to_end(*decoder).value_or("");
  }
  if (GetParam() != ArchiveFormat::Zip) {
    EXPECT_EQ(tar, std::string(1024, '\0'));
  }
}

// Test names come from archive_format_name, so each instantiation reads as its format.
INSTANTIATE_TEST_SUITE_P(AllFormats, SubmissionArchiveFormats,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::Tar,
                                           ArchiveFormat::TarZstd),
                         [](const ::testing::TestParamInfo<ArchiveFormat>& param) {
                           return std::string(archive_format_name(param.param));
                         });

// With the first flag set, every zip entry gets the same fixed time, and directories get mode
// 40755 and files 100755. Without it, times fall within five minutes of the current UTC time.
TEST_F(SubmissionArchiveTest, ZipEntriesAreExecutableWithFixedOrCurrentTimes) {
  const std::string deterministic =
      bytes_of(build_submission_archive(exercise(), ArchiveFormat::Zip, true, false));
  const std::vector<std::string> listing = python_listing(deterministic, ArchiveFormat::Zip);
  ASSERT_EQ(listing.size(), 7u);
  EXPECT_EQ(listing[0], "ex1/src/ 0o40755 2023-01-01 00:00:00");
  EXPECT_EQ(listing[1], "ex1/src/Zeta.c 0o100755 2023-01-01 00:00:00");

  const testing::TempDir tmp;
  tmp.write("a.zip",
            bytes_of(build_submission_archive(exercise(), ArchiveFormat::Zip, false, false)));
  const auto recent = testing::run_command(
      {"python3", "-c",
       "import sys, zipfile, datetime\n"
       "now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)\n"
       "print(all(abs(datetime.datetime(*i.date_time) - now) < datetime.timedelta(minutes=5)\n"
       "          for i in zipfile.ZipFile(sys.argv[1]).infolist()))\n",
       (tmp / "a.zip").string()});
  EXPECT_EQ(recent.output, "True\n");
}

// main.c's time is set to 1600000000 seconds. With the first flag set, tar headers carry a fixed
// time, uid and gid 0, 755 for directories and 644 for files. Without it, main.c keeps its
// file-system time. It is last, at index 6, in name order.
TEST_F(SubmissionArchiveTest, TarHeadersAreFixedOrTheFileSystems) {
  fs::last_write_time(exercise() / "src/main.c",
                      fs::file_time_type::clock::from_sys(
                          std::chrono::sys_seconds{std::chrono::seconds(1600000000)}));
  const auto fixed = python_listing(
      bytes_of(build_submission_archive(exercise(), ArchiveFormat::Tar, true, false)),
      ArchiveFormat::Tar);
  ASSERT_EQ(fixed.size(), 7u);
  EXPECT_EQ(fixed[0], "ex1/src 0o755 1153704088 0 0");
  EXPECT_EQ(fixed[6], "ex1/src/main.c 0o644 1153704088 0 0");
  const auto complete = python_listing(
      bytes_of(build_submission_archive(exercise(), ArchiveFormat::Tar, false, false)),
      ArchiveFormat::Tar);
  ASSERT_EQ(complete.size(), 7u);
  EXPECT_EQ(complete[6], "ex1/src/main.c 0o644 1600000000 0 0");
}

// The root entry nt/ is packed. The directory holding a marker is left out whole, with no entry of
// its own. Each marker is logged at debug level, and the two appear in path order.
TEST_F(SubmissionArchiveTest, AMarkerExcludesItsDirectoryAndIsNeverArchived) {
  // No-Tests takes every path as the student's, the root included.
  tmp_.write("nt/.velkproject.yml", "no-tests: true\n");
  tmp_.write("nt/sub/.velknosubmit", "");
  tmp_.write("nt/sub/deep/x.txt", "x");
  tmp_.write("nt/other/o.txt", "o");
  fs::create_directories(tmp_ / "nt/other/deep/.velknosubmit");  // a directory marks too
  tmp_.write("nt/other/deep/d.txt", "d");
  testing::LogCapture capture(LogLevel::Debug);
  const std::string bytes =
      bytes_of(build_submission_archive(tmp_ / "nt", ArchiveFormat::Zip, false, false));
  EXPECT_EQ(summarize(bytes, ArchiveFormat::Zip),
            (Entries{dir("nt/"), dir("nt/other/"), file("nt/other/o.txt", "o")}));
  std::vector<std::string> markers;
  for (const auto& line : capture.lines()) {
    if (line.target == "velkit_plugins::compression") markers.push_back(line.message);
  }
  EXPECT_EQ(markers,
            (std::vector<std::string>{
                "contains .velknosubmit: " + (tmp_ / "nt/other/deep/.velknosubmit").string(),
                "contains .velknosubmit: " + (tmp_ / "nt/sub/.velknosubmit").string(),
            }));
}

// An extra student file under test/, which is not a student directory, is packed without an
// ex1/test/ entry. That makes eight entries, and it sorts last.
TEST_F(SubmissionArchiveTest, AcceptedFilesUnderARejectedDirectoryComeWithoutIt) {
  tmp_.write("ex1/.velkproject.yml", "extra_student_files:\n  - test/t.c\n");
  const std::string bytes =
      bytes_of(build_submission_archive(exercise(), ArchiveFormat::Tar, true, false));
  const Entries entries = summarize(bytes, ArchiveFormat::Tar);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries.back(), file("ex1/test/t.c", "test"));
}

// Run in a child that gives up root, which would read the directory anyway.
TEST_F(SubmissionArchiveTest, AnUnreadableDirectoryOnlyLosesItsContent) {
  // Exit code the child uses when it cannot give up root, which turns the test into a skip.
  constexpr int kCannotDropRoot = 10;
  tmp_.write("ex1/src/locked/secret.c", "s");
  // The temporary root is set to full access, and every entry under the exercise gains it. This
  // way uid 65534 can read all but the locked directory.
  fs::permissions(tmp_.path(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(exercise())) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(exercise() / "src/locked", fs::perms::none);
  testing::ForkedChild child([&](const testing::ChildChannel&) {
    // Dropping the group before the user matters: once the user is no longer root, setgid would be
    // refused.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    auto built = build_submission_archive(exercise(), ArchiveFormat::Zip, false, false);
    if (!built) {
      std::fprintf(stderr, "%s\n", error_chain(built.error()).c_str());
      return 1;
    }
    // The locked directory still gets its own entry. Only secret.c inside it is missing, and the
    // build succeeds.
    const Entries expected = {
        dir("ex1/src/"),
        file("ex1/src/Zeta.c", "zeta"),
        file("ex1/src/alpha.c", "alpha"),
        dir("ex1/src/lib/"),
        file("ex1/src/lib/util.c", "util"),
        dir("ex1/src/linked/"),
        dir("ex1/src/locked/"),
        file("ex1/src/main.c", "main"),
    };
    const Entries entries = summarize(*built, ArchiveFormat::Zip);
    if (entries == expected) return 0;
    for (const auto& e : entries) std::fprintf(stderr, "%s\n", ::testing::PrintToString(e).c_str());
    return 2;
  });
  const int code = child.wait();
  // Access is restored after the child ends, so the temporary tree can be removed.
  fs::permissions(exercise() / "src/locked", fs::perms::all);
  if (code == kCannotDropRoot) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(code, 0);
}

// An empty directory matches no plugin. A wrongly typed force_update is reported with the parser's
// position. The dangling src link fails the zip when the file is opened, and the tar while
// writing, each with its own wording.
TEST_F(SubmissionArchiveTest, Failures) {
  const testing::TempDir empty;
  empty.write("broken/Makefile", "");
  empty.write("broken/src/a.c", "");
  empty.write("broken/.velkproject.yml", "force_update: 3\n");
  fs::create_symlink("missing", exercise() / "src/dangling");
  const std::string dangling = (exercise() / "src/dangling").string();
  const struct {
    fs::path dir;
    ArchiveFormat format;
    PluginDispatchError::Kind kind;
    std::string message;
  } cases[] = {
      {empty.path(), ArchiveFormat::Zip, PluginDispatchError::Kind::PluginNotFound,
       "No matching plugin found for " + empty.path().string()},
      {empty / "broken", ArchiveFormat::Zip, PluginDispatchError::Kind::Velk,
       "Failed to deserialize YAML from file at " + (empty / "broken/.velkproject.yml").string() +
           ": force_update: invalid type: integer `3`, expected a sequence at line 1 column 15"},
      {exercise(), ArchiveFormat::Zip, PluginDispatchError::Kind::Velk,
       "File IO error: Failed to open file at " + dangling +
           ": No such file or directory (os error 2)"},
      {exercise(), ArchiveFormat::Tar, PluginDispatchError::Kind::Velk,
       "Failed to write tar archive: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto built = build_submission_archive(c.dir, c.format, false, false);
    ASSERT_FALSE(built.has_value()) << c.message;
    EXPECT_EQ(built.error().kind(), c.kind) << c.message;
    EXPECT_EQ(error_chain(built.error()), c.message);
  }
}

// Student files are whatever the student's programs left there: a FIFO would
// block the archive's read, a link to a device would be read without end.
TEST_F(SubmissionArchiveTest, SpecialFilesFailTheArchiveWithoutWaiting) {
  const fs::path fifo = exercise() / "src/pipe";
  const fs::path zero = exercise() / "src/zero";
  const struct {
    fs::path path;
    ArchiveFormat format;
    std::string message;
  } cases[] = {
      {fifo, ArchiveFormat::Zip,
       "File IO error: Failed to open file at " + fifo.string() + ": not a regular file"},
      {zero, ArchiveFormat::Zip,
       "File IO error: Failed to open file at " + zero.string() + ": not a regular file"},
      {fifo, ArchiveFormat::Tar, "Failed to write tar archive: not a regular file"},
      {zero, ArchiveFormat::Tar, "Failed to write tar archive: not a regular file"},
  };
  // Each case makes its own FIFO or /dev/zero link and removes it at the end, so the next case
  // starts from a tree without it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.path == fifo) {
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", zero);
    }
    // The build first runs in a child capped at 1 GiB of address space, which has to return. Only
    // then is it run here to check the error.
    ASSERT_TRUE(testing::returns_in_child([&] {
      // A read without end fails the child rather than the machine.
      const rlimit memory{1u << 30, 1u << 30};
      ::setrlimit(RLIMIT_AS, &memory);
      (void)build_submission_archive(exercise(), c.format, false, false);
    }));
    auto built = build_submission_archive(exercise(), c.format, false, false);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind(), PluginDispatchError::Kind::Velk);
    EXPECT_EQ(error_chain(built.error()), c.message);
    fs::remove(c.path);
  }
}

// Naive mode ignores the root marker and gives the same bytes as archive_whole_project.
// value_or("x") keeps a failed reference from matching.
TEST_F(SubmissionArchiveTest, NaiveModePacksTheWholeDirectory) {
  tmp_.write("ex1/.velknosubmit", "");
  EXPECT_EQ(bytes_of(build_submission_archive(exercise(), ArchiveFormat::Tar, true, true)),
            archive_whole_project(ArchiveFormat::Tar, exercise()).value_or("x"));
}

// Doubled slashes collapse and a trailing slash is dropped. "." and ".." stay as written. A
// leading root gets a backslash in front. The last case keeps the valid multibyte component and
// turns the lone high byte into the three-byte sequence shown.
TEST(ArchiveEntryNameTest, JoinsComponentsWithSlashes) {
  const struct {
    fs::path path;
    std::string name;
  } cases[] = {
      {"ex1/src/main.py", "ex1/src/main.py"},
      {"ex1//src/", "ex1/src"},
      {"./ex1/../x", "./ex1/../x"},
      {"/abs/x", "\\/abs/x"},
      {"ex1/caf\xc3\xa9/\xff", "ex1/caf\xc3\xa9/\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_entry_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace velk
