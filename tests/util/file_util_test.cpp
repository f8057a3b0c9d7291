/*
 * Runs the file helpers against real files in temporary directories: reads, creates and writes,
 * copies from a reader, directory creation and removal, renames, canonical paths and the warning
 * hook. Failures are checked by their FileError kind and by the full error chain, whose text names
 * the operation, the path and the OS error. Cases where another process could leave a FIFO, a
 * device or a link at the target are first passed to returns_in_child, which must report that the
 * call came back, before the call is repeated here. File size limits are set only inside forked
 * children, which report their result through the exit code.
 */
#include "util/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;

// Builds the full chain text: the short message followed by each source after a colon.
std::string chain_of(const FileError& e) { return error_chain(e); }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // Keeps permission bits plus setuid, setgid and sticky, dropping the file type bits so modes
  // compare as plain numbers like 0600.
  return st.st_mode & 07777;
}

mode_t current_umask() {
  // umask cannot be read without being set, so it is set to 0 and the old mask put back at once;
  // the process runs with mask 0 between the two calls.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(ReadFileTest, ReadsBytesAndNamesThePathOnFailure) {
  TempDir dir;
  // The length is given so the embedded NUL does not end the string.
  const std::string bytes("a\0b\xFF", 4);
  dir.write("f", bytes);
  EXPECT_EQ(testing::must(read_file(dir / "f")), bytes);

  auto missing = read_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), FileError::Kind::FileOpen);
  EXPECT_EQ(chain_of(missing.error()), "Failed to open file at " + (dir / "missing").string() +
                                           ": No such file or directory (os error 2)");

  // A directory fails at the open step, reported as FileOpen with the EISDIR text.
  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory);
  EXPECT_EQ(chain_of(directory.error()),
            "Failed to open file at " + dir.path().string() + ": Is a directory (os error 21)");
}

// Whatever stands in a place that others can write to: a FIFO would block
// the open, a device (here behind a link) could be read without end.
TEST(ReadFileTest, RefusesSpecialFilesWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Reading through this link reaches the device, so the refusal reads "not a regular file", not a
  // link message: read_file follows links but checks what it opened.
  fs::create_symlink("/dev/zero", dir / "zero");
  for (const auto* name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(testing::returns_in_child([&] { (void)read_file(dir / name); }));
    auto read = read_file(dir / name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), FileError::Kind::FileOpen);
    EXPECT_EQ(chain_of(read.error()),
              "Failed to open file at " + (dir / name).string() + ": not a regular file");
  }
}

// The strict and lossy text readers differ in how they report both bad bytes and missing files.
TEST(ReadFileTest, TextForms) {
  TempDir dir;
  dir.write("bad",
            "a\xFF"
            "b");
  dir.write("good", "\xC3\xA4");
  EXPECT_EQ(testing::must(read_file_to_string(dir / "good")), "\xC3\xA4");
  auto bad = read_file_to_string(dir / "bad");
  ASSERT_FALSE(bad);
  // Invalid UTF-8 fails the whole read and returns no partial text.
  EXPECT_EQ(chain_of(bad.error()), "Failed to read file at " + (dir / "bad").string() +
                                       ": stream did not contain valid UTF-8");
  // Every failure of the strict form is a read failure, a missing file too.
  auto missing = read_file_to_string(dir / "missing");
  ASSERT_FALSE(missing);
  // The lossy form below, unlike the strict one, keeps FileOpen for a missing file.
  EXPECT_EQ(missing.error().kind(), FileError::Kind::FileRead);

  EXPECT_EQ(testing::must(read_file_to_string_lossy(dir / "bad")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(read_file_to_string_lossy(dir / "missing").error().kind(), FileError::Kind::FileOpen);
}

// Writing "2nd" (3 bytes) over "first content" (13 bytes) must leave exactly 3 bytes, which shows
// the file is truncated on open, not overwritten in place.
TEST(CreateFileTest, CreatesMissingParentsAndTruncates) {
  TempDir dir;
  const fs::path target = dir / "a/b/c.txt";
  ASSERT_TRUE(write_to_file("first content", target));
  EXPECT_EQ(read_all(target), "first content");
  ASSERT_TRUE(write_to_file("2nd", target));
  EXPECT_EQ(read_all(target), "2nd");
  // An empty byte list leaves the file truncated to nothing.
  ASSERT_TRUE(write_to_file("", target));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

// The mode applies only when the file is created: after chmod to 0640, rewriting with 0600 keeps
// 0640.
TEST(CreateFileTest, ModeAppliesToNewFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(create_file(dir / "secret", 0600));
  EXPECT_EQ(mode_of(dir / "secret"), 0600u);
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0640), 0);
  ASSERT_TRUE(write_to_file("x", dir / "secret", 0600));
  EXPECT_EQ(mode_of(dir / "secret"), 0640u);
}

// A bare name has an empty parent path, so no directory is created and the file goes into the
// working directory.
TEST(CreateFileTest, SingleRelativeComponentLandsInCurrentDirectory) {
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  auto file = write_to_file("here", "plain.txt");
  ASSERT_TRUE(file) << error_chain(file.error());
  EXPECT_EQ(read_all(dir / "plain.txt"), "here");
}

// Which error kind appears depends on whether the missing part is the file or a directory above
// it.
TEST(CreateFileTest, Failures) {
  TempDir dir;
  const fs::path blocker = dir.write("blocker", "i am a file");
  // The parent exists (as a file), so no directory is attempted.
  auto under_file = create_file(blocker / "child");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().kind(), FileError::Kind::FileCreate);
  EXPECT_EQ(chain_of(under_file.error()), "Failed to create file at " +
                                              (blocker / "child").string() +
                                              ": Not a directory (os error 20)");
  // The parent cannot be looked at, so creating it is attempted and fails.
  auto deeper = create_file(blocker / "sub/child");
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().kind(), FileError::Kind::DirCreate);
  EXPECT_EQ(chain_of(deeper.error()), "Failed to create directory at " +
                                          (blocker / "sub").string() +
                                          ": Not a directory (os error 20)");
  EXPECT_EQ(read_all(blocker), "i am a file");
}

// Another process may put a FIFO or a link where a file is about to be
// written. A FIFO must neither hold the open (no reader) nor take the bytes
// (a reader waiting), a device must not take them either, and the copy of
// archive bytes must not be led elsewhere by a link.
TEST(CreateFileTest, OpensNothingButARegularFileAndNeverWaits) {
  // Each case places one of these at the target, then runs one of the three writing calls against
  // it.
  enum class Standing { Fifo, FifoWithReader, Device, LinkToFile };
  enum class Call { CreateFile, WriteToFile, CopyReaderToFile };
  struct Case {
    const char* name;
    Standing standing;
    Call call;
    // An empty error means the call must succeed and write through the link.
    std::string_view error;  // empty: the file behind the link is written
  };
  constexpr std::string_view kNotRegular = "not a regular file";
  constexpr std::string_view kLink = "a symbolic link, which is not followed";
  const Case cases[] = {
      {"FIFO, create", Standing::Fifo, Call::CreateFile, kNotRegular},
      {"FIFO, write", Standing::Fifo, Call::WriteToFile, kNotRegular},
      {"FIFO, copy", Standing::Fifo, Call::CopyReaderToFile, kNotRegular},
      {"FIFO with a reader, write", Standing::FifoWithReader, Call::WriteToFile, kNotRegular},
      {"FIFO with a reader, copy", Standing::FifoWithReader, Call::CopyReaderToFile, kNotRegular},
      {"device, write", Standing::Device, Call::WriteToFile, kNotRegular},
      {"link, write", Standing::LinkToFile, Call::WriteToFile, ""},
      {"link, copy", Standing::LinkToFile, Call::CopyReaderToFile, kLink},
      {"link to a device, copy", Standing::Device, Call::CopyReaderToFile, kLink},
  };
  // A fresh directory per case, so nothing a case leaves behind reaches the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / "src/calc.py";
    fs::create_directories(path.parent_path());
    File reader;
    switch (c.standing) {
      case Standing::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case Standing::FifoWithReader:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // O_NONBLOCK lets the read end open without a writer; with a reader present, a write-side
        // open would succeed, so this case checks that the FIFO is refused for its type.
        reader = File(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader.is_open());
        break;
      case Standing::Device:
        // Behind a link: only root could make a device node here.
        fs::create_symlink("/dev/null", path);
        break;
      case Standing::LinkToFile:
        dir.write("elsewhere", "old");
        fs::create_symlink(dir / "elsewhere", path);
        break;
    }
    const auto call = [&]() -> std::expected<File, FileError> {
      switch (c.call) {
        case Call::CreateFile:
          return create_file(path);
        case Call::WriteToFile:
          return write_to_file("print(1)\n", path);
        case Call::CopyReaderToFile: {
          MemoryReader source("print(1)\n");
          return copy_reader_to_file(source, path);
        }
      }
      // Only reached if c.call held a value outside the enum; it gives the lambda a return on
      // every path.
      return std::unexpected(FileError::file_create(path, IoError::from_errno(EINVAL)));
    };
    // Each call runs twice: once to check that it returns, and once here to inspect the result.
    ASSERT_TRUE(testing::returns_in_child([&] { (void)call(); }));
    auto created = call();
    if (c.error.empty()) {
      ASSERT_TRUE(created) << chain_of(created.error());
      // write_to_file follows a link to a regular file, so the target behind it gets the bytes and
      // the error checks are skipped.
      EXPECT_EQ(read_all(dir / "elsewhere"), "print(1)\n");
      continue;
    }
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind(), FileError::Kind::FileCreate);
    EXPECT_EQ(chain_of(created.error()),
              "Failed to create file at " + path.string() + ": " + std::string(c.error));
    // What stood there is left as it was.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(path)));
    if (reader.is_open()) {
      char byte;
      // A non-blocking read of an empty FIFO returns 0 or -1, so any positive count means bytes
      // went through.
      EXPECT_LE(::read(reader.fd(), &byte, 1), 0) << "the FIFO received bytes";
    }
    if (c.standing == Standing::LinkToFile) {
      EXPECT_EQ(read_all(dir / "elsewhere"), "old");
    }
  }
}

// The limit is set in a forked child so it never touches the test process.
TEST(WriteToFileTest, WriteFailureNamesThePath) {
  // A full disk, as a file size limit of the child process makes it.
  TempDir dir;
  testing::ForkedChild child([&](const testing::ChildChannel&) {
    ::signal(SIGXFSZ, SIG_IGN);
    // 1000 bytes against a 5000-byte write makes the write fail partway.
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    auto full = write_to_file(std::string(5000, 'x'), dir / "big");
    if (full) return 3;
    // Exit codes 2, 3 and 4 tell which step failed; only 0 means the expected chain was seen.
    return chain_of(full.error()) == "Failed to write file at " + (dir / "big").string() +
                                         ": File too large (os error 27)"
               ? 0
               : 4;
  });
  EXPECT_EQ(child.wait(), 0);
}

// Yields its bytes in small pieces, then fails (or reports one interruption
// first when asked to).
class ScriptedReader final : public ByteReader {
 public:
  // Each flag takes effect only once: the interruption before the first read, the failure each
  // time the bytes run out.
  ScriptedReader(std::string bytes, bool fail_at_end, bool interrupt_first)
      : bytes_(std::move(bytes)), fail_at_end_(fail_at_end), interrupt_(interrupt_first) {}
  std::expected<size_t, IoError> read(std::span<char> buffer) override {
    if (interrupt_) {
      interrupt_ = false;
      // EINTR must be retried by the caller, not treated as a failure.
      return std::unexpected(IoError::from_errno(EINTR));
    }
    if (pos_ == bytes_.size()) {
      // Failing only after all bytes are handed out leaves a partly written file behind for the
      // caller to deal with.
      if (fail_at_end_) return std::unexpected(IoError::from_errno(EIO));
      return 0;
    }
    // At most 3 bytes per call forces the caller to loop: "hello world" (11 bytes) comes as 3, 3,
    // 3 and 2, then 0.
    size_t n = std::min({buffer.size(), bytes_.size() - pos_, size_t{3}});
    bytes_.copy(buffer.data(), n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  bool fail_at_end_;
  bool interrupt_;
};

TEST(CopyReaderToFileTest, CopiesEverythingAndLeavesFileAtTheEnd) {
  TempDir dir;
  // The pattern i * 7 makes each position differ from its neighbours, so a lost, doubled or
  // reordered chunk would not compare equal.
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  MemoryReader reader(big);
  auto file = copy_reader_to_file(reader, dir / "d/big.bin");
  ASSERT_TRUE(file);
  // The returned file's offset is at the end of the data, not rewound.
  EXPECT_EQ(::lseek(file->fd(), 0, SEEK_CUR), static_cast<off_t>(big.size()));
  EXPECT_EQ(read_all(dir / "d/big.bin"), big);

  ScriptedReader interrupted("hello world", false, true);
  // The EINTR from the first read is retried, so the copy still holds all 11 bytes.
  ASSERT_TRUE(copy_reader_to_file(interrupted, dir / "hello"));
  EXPECT_EQ(read_all(dir / "hello"), "hello world");
}

// A file cut short would pass for whole later: it is removed, whether the
// reader or the disk failed.
TEST(CopyReaderToFileTest, AFailedCopyRemovesTheFile) {
  TempDir dir;
  ScriptedReader reader("partial", true, false);
  auto file = copy_reader_to_file(reader, dir / "out");
  ASSERT_FALSE(file);
  // The reader's EIO is reported as a write failure on the target path.
  EXPECT_EQ(chain_of(file.error()), "Failed to write file at " + (dir / "out").string() +
                                        ": Input/output error (os error 5)");
  // The partial "partial" bytes are not left behind.
  EXPECT_FALSE(fs::exists(dir / "out"));

  // A full disk, as a file size limit of the child process makes it.
  testing::ForkedChild child([&](const testing::ChildChannel&) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const std::string big(5000, 'x');
    MemoryReader source(big);
    auto written = copy_reader_to_file(source, dir / "big");
    // Only the EFBIG text is checked, not the full chain; exit codes 3 and 4 separate a wrong
    // result from a leftover file.
    if (written || chain_of(written.error()).find("File too large") == std::string::npos) return 3;
    return fs::exists(dir / "big") ? 4 : 0;
  });
  EXPECT_EQ(child.wait(), 0);
}

TEST(DirectoryTest, CreateDirAll) {
  TempDir dir;
  // The trailing slash is accepted.
  ASSERT_TRUE(create_dir_all(dir / "x/y/z/"));
  EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
  EXPECT_TRUE(create_dir_all(dir / "x/y"));  // existing: success
  dir.write("file", "");
  auto onto_file = create_dir_all(dir / "file");
  ASSERT_FALSE(onto_file);
  // A regular file at the path gives EEXIST; it is not replaced.
  EXPECT_EQ(
      chain_of(onto_file.error()),
      "Failed to create directory at " + (dir / "file").string() + ": File exists (os error 17)");
}

TEST(DirectoryTest, CreatePrivateDirAllClosesOnlyTheLastDirectory) {
  TempDir dir;
  ASSERT_TRUE(create_private_dir_all(dir / "a" / "b" / "secret"));
  // With a umask of 022 this expects 0700 for the last directory and 0755 for the ones above it.
  EXPECT_EQ(mode_of(dir / "a" / "b" / "secret"), 0700u & ~current_umask());
  EXPECT_EQ(mode_of(dir / "a"), 0777u & ~current_umask());
  // An existing directory keeps its rights.
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms(0755));
  ASSERT_TRUE(create_private_dir_all(dir / "open"));
  // Rights are not tightened on a directory that already exists.
  EXPECT_EQ(mode_of(dir / "open"), 0755u);

  dir.write("file", "");
  auto clash = create_private_dir_all(dir / "file");
  ASSERT_FALSE(clash);
  EXPECT_EQ(chain_of(clash.error()),
            "Failed to create directory at " + (dir / "file").string() + ": File exists (os error 17)");
  auto under_file = create_private_dir_all(dir / "file" / "x" / "y");
  ASSERT_FALSE(under_file);
  // Under a file, creating the missing parent fails, so the kind is DirCreate.
  EXPECT_EQ(under_file.error().kind(), FileError::Kind::DirCreate);
}

TEST(DirectoryTest, RemoveDirAllNeverFollowsLinks) {
  TempDir dir;
  const fs::path outside = dir.write("outside/keep.txt", "keep");
  dir.write("tree/a/b/c.txt", "c");
  dir.write("tree/top.txt", "t");
  fs::create_symlink(dir / "outside", dir / "tree/a/link-to-dir");
  fs::create_symlink(outside, dir / "tree/link-to-file");
  // Links inside the tree are removed as links; neither the linked directory nor the linked file
  // is entered.
  ASSERT_TRUE(remove_dir_all(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_all(outside), "keep");

  // A link given as the path is removed itself, not what it points to.
  fs::create_symlink(dir / "outside", dir / "dirlink");
  ASSERT_TRUE(remove_dir_all(dir / "dirlink"));
  EXPECT_FALSE(fs::is_symlink(dir / "dirlink"));
  EXPECT_EQ(read_all(outside), "keep");

  // A missing path is an error here, unlike remove_file_or_dir below.
  auto missing = remove_dir_all(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(chain_of(missing.error()), "Failed to remove directory at " +
                                           (dir / "missing").string() +
                                           ": No such file or directory (os error 2)");
}

TEST(DirectoryTest, RemoveEmptyDirRefusesContent) {
  TempDir dir;
  dir.write("full/f", "x");
  auto full = remove_empty_dir(dir / "full");
  ASSERT_FALSE(full);
  // ENOTEMPTY (os error 39) is returned and the contents are left in place.
  EXPECT_EQ(chain_of(full.error()), "Failed to remove directory at " + (dir / "full").string() +
                                        ": Directory not empty (os error 39)");
  EXPECT_EQ(read_all(dir / "full/f"), "x");
  fs::create_directory(dir / "empty");
  ASSERT_TRUE(remove_empty_dir(dir / "empty"));
  EXPECT_FALSE(fs::exists(dir / "empty"));
}

TEST(RemoveTest, RemoveFile) {
  TempDir dir;
  dir.write("f", "x");
  ASSERT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
  // A second removal of the same file fails with ENOENT.
  auto again = remove_file(dir / "f");
  ASSERT_FALSE(again);
  EXPECT_EQ(chain_of(again.error()), "Failed to remove file at " + (dir / "f").string() +
                                         ": No such file or directory (os error 2)");
}

TEST(RemoveTest, RemoveFileOrDir) {
  TempDir dir;
  dir.write("target/keep.txt", "keep");
  dir.write("file", "x");
  dir.write("tree/sub/f", "x");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_symlink(dir / "target", dir / "dirlink");

  // A missing path counts as success.
  EXPECT_TRUE(remove_file_or_dir(dir / "missing"));
  // Success is returned even though the dangling link is kept.
  EXPECT_TRUE(remove_file_or_dir(dir / "dangling"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));  // neither file nor directory: left alone
  EXPECT_TRUE(remove_file_or_dir(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_TRUE(remove_file_or_dir(dir / "tree"));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  // A link to a directory goes; the directory it points to stays whole.
  EXPECT_TRUE(remove_file_or_dir(dir / "dirlink"));
  EXPECT_FALSE(fs::is_symlink(dir / "dirlink"));
  EXPECT_EQ(read_all(dir / "target/keep.txt"), "keep");
}

TEST(RenameTest, ReplacesTargetOrNamesBothPaths) {
  TempDir dir;
  dir.write("a", "new");
  dir.write("b", "old");
  // Qualified so that lookup on the std::filesystem::path arguments does not also bring in
  // std::filesystem::rename.
  ASSERT_TRUE(velk::rename(dir / "a", dir / "b"));
  // An existing target is replaced.
  EXPECT_EQ(read_all(dir / "b"), "new");
  auto missing = velk::rename(dir / "a", dir / "c");
  ASSERT_FALSE(missing);
  // The failure names both paths.
  EXPECT_EQ(chain_of(missing.error()), "Failed to rename file " + (dir / "a").string() + " to " +
                                           (dir / "c").string() +
                                           ": No such file or directory (os error 2)");
}

TEST(CanonicalizeTest, ResolvesLinksAndDots) {
  TempDir dir;
  dir.write("real/f", "");
  fs::create_symlink(dir / "real", dir / "link");
  // Both sides are compared in canonical form, so any link in the temporary directory's own path
  // is resolved on each.
  const fs::path real = fs::canonical(dir / "real");
  // link resolves to real, .. climbs to dir, and link resolves again, so the result is real/f.
  EXPECT_EQ(testing::must(canonicalize(dir / "link/../link/f")), real / "f");
  {
    testing::ScopedCwd cwd(dir / "real");
    // A relative path is resolved against the working directory.
    EXPECT_EQ(testing::must(canonicalize("f")), real / "f");
  }
  auto missing = canonicalize("relative/missing");
  ASSERT_FALSE(missing);
  // The message keeps the path as given, not made absolute.
  EXPECT_EQ(chain_of(missing.error()),
            "Failed to canonicalize path relative/missing: No such file or directory (os error 2)");
}

TEST(NotifyWarningTest, DropsTheWarningWithoutLogging) {
  testing::LogCapture capture;
  notify_warning("Your Python is out of date.");
  // With no receiver installed, a warning is dropped and no log line is written.
  EXPECT_TRUE(capture.lines().empty());
}

TEST(NotifyWarningTest, AnInstalledReceiverGetsEveryWarningUntilRemoved) {
  std::vector<std::string> received;
  // set_warning_receiver returns the receiver it replaced, so it can be put back afterwards.
  auto previous = set_warning_receiver([&](std::string_view w) { received.emplace_back(w); });
  notify_warning("first");
  notify_warning("second");
  // Putting the previous receiver back returns this test's receiver, which must be non-empty.
  auto mine = set_warning_receiver(std::move(previous));
  notify_warning("dropped");
  ASSERT_TRUE(mine);
  // "dropped" came after the restore, so only the first two warnings were received.
  EXPECT_EQ(received, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace velk
