/*
 * Tests the temporary file helpers: create_named_temp_file_in makes a file named .velk-, six
 * letters or digits, then .tmp in a given directory, deleted when its TempFile owner is destroyed
 * unless persist has renamed it onto a target. A failed persist hands the TempFile back inside its
 * error, so the file lives until that error is dropped or the file is taken out with into_file.
 * The detail overloads take a number of attempts and a name source, letting the test force clashes
 * and run out of attempts. remove_stale_temp_files deletes plain files of the name pattern that no
 * live owner holds and reports every entry it saw.
 */
#include "util/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/forked_child.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;

// ".velk-", 6 letters or digits, ".tmp".
bool is_temp_name(const std::string& name) {
  // 16 is 6 for .velk-, 6 for the suffix and 4 for .tmp; checking the length first makes substr(6,
  // 6) exactly the suffix.
  if (name.size() != 16 || !name.starts_with(".velk-") || !name.ends_with(".tmp")) return false;
  for (char c : name.substr(6, 6)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(TempFileTest, DroppedFileVanishes) {
  TempDir dir;
  fs::path path;
  {
    auto temp = create_named_temp_file_in(dir.path());
    ASSERT_TRUE(temp) << error_chain(temp.error());
    path = temp->path();
    EXPECT_EQ(path.parent_path(), dir.path());
    EXPECT_TRUE(is_temp_name(path.filename().string())) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file type bits: the file is readable and writable by its owner
    // only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(temp->file().write_all("scratch"));
    EXPECT_EQ(read_all(path), "scratch");
  }
  // temp went out of scope above, and its destruction deleted the file, leaving the directory
  // empty.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TempFileTest, MovedFromObjectDoesNotDelete) {
  TempDir dir;
  auto temp = create_named_temp_file_in(dir.path());
  ASSERT_TRUE(temp);
  // After the move *temp owns no path, so destroying gone below deletes nothing.
  TempFile owner = std::move(*temp);
  { TempFile gone = std::move(*temp); }  // empty: deletes nothing
  EXPECT_TRUE(fs::exists(owner.path()));
  // Closing the handle does not delete the file; the path stays owned.
  owner.close_file();
  EXPECT_TRUE(fs::exists(owner.path()));
}

TEST(TempFileTest, PersistReplacesTargetInOneStep) {
  TempDir dir;
  const fs::path target = dir.write("config.toml", "old");
  auto temp = create_named_temp_file_in(dir.path());
  ASSERT_TRUE(temp);
  const fs::path temp_path = temp->path();
  ASSERT_TRUE(temp->file().write_all("new"));
  // persist consumes the TempFile, hence std::move, and on success returns the open handle, now on
  // the target.
  auto file = std::move(*temp).persist(target);
  ASSERT_TRUE(file) << error_chain(file.error());
  EXPECT_EQ(read_all(target), "new");
  EXPECT_FALSE(fs::exists(temp_path));
  // The handle now belongs to the target.
  ASSERT_TRUE(file->write_all("er"));
  EXPECT_EQ(read_all(target), "newer");
  auto closed = file->close();
  ASSERT_TRUE(closed) << error_chain(closed.error());
  // Only config.toml remains: the rename replaced it instead of adding a second file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TempFileTest, FailedPersistKeepsFileUntilErrorGoes) {
  TempDir dir;
  dir.write("occupied/x", "x");
  auto temp = create_named_temp_file_in(dir.path());
  ASSERT_TRUE(temp);
  const fs::path temp_path = temp->path();
  {
    // The target is a directory, so the rename fails with EISDIR.
    auto failed = std::move(*temp).persist(dir / "occupied");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "failed to persist temporary file: Is a directory (os error 21)");
    // error_chain appends the cause's text after the message, so the OS text appears twice.
    EXPECT_EQ(error_chain(failed.error()),
              "failed to persist temporary file: Is a directory (os error 21): Is a directory (os "
              "error 21)");
    // The failed result still owns the temporary file, so it has not been deleted.
    EXPECT_TRUE(fs::exists(temp_path));
    // into_file takes the TempFile back out of the error so another target can be tried.
    TempFile back = std::move(failed.error()).into_file();
    auto retried = std::move(back).persist(dir / "elsewhere");
    ASSERT_TRUE(retried);
  }
  // The retry renamed the file to elsewhere, so nothing is left at the temporary path once the
  // scope ends.
  EXPECT_FALSE(fs::exists(temp_path));
  EXPECT_TRUE(fs::exists(dir / "elsewhere"));

  auto temp2 = create_named_temp_file_in(dir.path());
  ASSERT_TRUE(temp2);
  const fs::path temp2_path = temp2->path();
  { auto dropped = std::move(*temp2).persist(dir / "occupied"); }
  EXPECT_FALSE(fs::exists(temp2_path));
}

TEST(TempFileTest, RelativeDirectoryIsMadeAbsolute) {
  TempDir dir;
  fs::create_directory(dir / "sub");
  testing::ScopedCwd cwd(dir.path());
  // The relative sub is resolved against the working directory set by cwd, and the stored path is
  // absolute.
  auto temp = create_named_temp_file_in("sub");
  ASSERT_TRUE(temp);
  EXPECT_TRUE(temp->path().is_absolute());
  EXPECT_EQ(fs::canonical(temp->path().parent_path()), fs::canonical(dir / "sub"));
}

TEST(TempFileTest, SystemTempDirComesFromTmpdir) {
  TempDir dir;
  // create_temp_file uses the directory named by TMPDIR, set for this scope only.
  testing::ScopedEnv tmpdir("TMPDIR", dir.path().string());
  auto temp = create_temp_file();
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->path().parent_path(), dir.path());
}

TEST(TempFileTest, NameClashDrawsAnotherName) {
  TempDir dir;
  dir.write(".velk-AAAAAA.tmp", "taken");
  std::vector<std::string> names = {"AAAAAA", "BBBBBB"};
  size_t next = 0;
  // The name source yields AAAAAA, which clashes with the existing file, then BBBBBB; at() would
  // throw if a third name were drawn.
  auto temp = detail::create_named_temp_file_in(dir.path(), 10, [&] { return names.at(next++); });
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->path(), dir / ".velk-BBBBBB.tmp");
  // The clashing file keeps its content: creation does not overwrite an existing name.
  EXPECT_EQ(read_all(dir / ".velk-AAAAAA.tmp"), "taken");
}

TEST(TempFileTest, FailureTexts) {
  TempDir dir;
  dir.write(".velk-AAAAAA.tmp", "taken");
  const auto same = [] { return std::string("AAAAAA"); };
  // Three attempts, each drawing the taken name, run out; the error kind is AlreadyExists and the
  // text speaks of too many temporary files.
  auto exhausted = detail::create_named_temp_file_in(dir.path(), 3, same);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind(), FileError::Kind::TempFile);
  EXPECT_EQ(exhausted.error().io_error()->kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(error_chain(exhausted.error()),
            "Failed to create temporary file: too many temporary files exist at path " +
                quoted_path(dir.path()));

  // A missing directory fails with NotFound, and the text names the full file path that was tried,
  // not only the directory.
  auto missing = detail::create_named_temp_file_in(dir / "missing", 3, same);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io_error()->kind(), IoErrorKind::NotFound);
  EXPECT_EQ(error_chain(missing.error()),
            "Failed to create temporary file: No such file or directory (os error 2) at path " +
                quoted_path(dir / "missing/.velk-AAAAAA.tmp"));

  auto public_missing = create_named_temp_file_in(dir / "missing");
  ASSERT_FALSE(public_missing);
  // message() holds only the top-level text; cause and path come through error_chain.
  EXPECT_EQ(public_missing.error().message(), "Failed to create temporary file");
}

TEST(TempFileTest, ACreationModeGoesThroughTheUmask) {
  TempDir dir;
  // umask 027 clears group write and all bits for others: 0666 & ~027 = 0640. The old mask is
  // restored before any assertion can end the test.
  const mode_t before = ::umask(027);
  auto temp = create_named_temp_file_in(dir.path(), 0666);
  ::umask(before);
  ASSERT_TRUE(temp) << error_chain(temp.error());
  struct stat st {};
  ASSERT_EQ(::stat(temp->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Only files that no live owner holds go: a killed process's, and any plain
// file of our name pattern that nobody has open as a temporary file. Names
// other programs and people use (".tmp" and 6 letters among them) are never
// ours, however stale they look.
TEST(TempFileTest, StaleTemporaryFilesAreRemovedAndHeldOnesKept) {
  TempDir dir;
  // The child makes a temporary file, writes to it, signals W, then blocks; killing it leaves a
  // file that no live owner holds.
  testing::ForkedChild killed([&](const testing::ChildChannel& parent) {
    auto temp = create_named_temp_file_in(dir.path());
    if (!temp || !temp->file().write_all("half a record")) return 1;
    parent.send('W');
    std::ignore = parent.receive(std::chrono::hours(1));
    return 0;
  });
  ASSERT_EQ(killed.channel().receive(), 'W');
  killed.kill();
  std::vector<std::string> stale;
  // The killed child's file name is recorded before the sweep, as the only entry in the directory.
  for (const auto& e : fs::directory_iterator(dir.path())) stale.push_back(e.path().filename());
  ASSERT_EQ(stale.size(), 1u) << "the killed child's file is there";

  auto live = create_named_temp_file_in(dir.path());
  ASSERT_TRUE(live) << error_chain(live.error());
  dir.write(".velk-PLAIN1.tmp", "nobody holds this");
  // Not ours by name or by kind: left alone.
  const std::set<std::string> others = {
      ".tmpAB12cd",        ".tmpPLAIN1",       ".velk-SHORT.tmp",
      ".velk-ABCDEFG.tmp", ".velk-AB-DEF.tmp", ".velk-ABCDEF.tmpx",
      "a.velk-ABCDEF.tmp", ".velk-ABCDEF",     "velk-ABCDEF.tmp",
  };
  for (const std::string& name : others) dir.write(name, "someone else's");
  fs::create_directory(dir / ".velk-ADIRXY.tmp");
  // A directory, a symlink and a FIFO carry names of the pattern but are not plain files, so the
  // sweep leaves them.
  fs::create_symlink(dir / "a.velk-ABCDEF.tmp", dir / ".velk-ALINK1.tmp");
  ASSERT_EQ(::mkfifo((dir / ".velk-FIFO01.tmp").c_str(), 0600), 0);

  std::set<std::string> seen;
  // Exactly two go: the killed child's file and .velk-PLAIN1.tmp; the live TempFile's file stays
  // because its owner still holds it.
  EXPECT_EQ(remove_stale_temp_files(dir.path(), [&](SweptEntry e) { seen.emplace(e.name); }), 2u);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  std::set<std::string> expected = others;
  expected.insert(
      {live->path().filename(), ".velk-ADIRXY.tmp", ".velk-ALINK1.tmp", ".velk-FIFO01.tmp"});
  EXPECT_EQ(left, expected);
  // The listing shown to the caller is the one before the removals.
  expected.insert({stale.front(), ".velk-PLAIN1.tmp"});
  EXPECT_EQ(seen, expected);
  // The live one still persists as usual, and then is nobody's temporary file.
  ASSERT_TRUE(std::move(*live).persist(dir / "record.toml"));
  // A missing directory counts as nothing removed rather than an error.
  EXPECT_EQ(remove_stale_temp_files(dir / "missing"), 0u);
}

TEST(TempFileTest, RandomNamesUseLettersAndDigits) {
  std::set<std::string> seen;
  // More than 190 distinct suffixes in 200 draws shows the names rarely repeat.
  for (int i = 0; i < 200; ++i) {
    std::string suffix = detail::random_temp_suffix();
    EXPECT_TRUE(is_temp_name(".velk-" + suffix + ".tmp")) << suffix;
    seen.insert(suffix);
  }
  EXPECT_GT(seen.size(), 190u);
}

}  // namespace
}  // namespace velk
