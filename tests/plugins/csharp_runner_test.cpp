/*
 * Tests the C# runner cache: locate_runner_dll_with unpacks the carried zip archive under a local
 * data folder, writes a VERSION file holding the carried version, and returns the path of the
 * bootstrap dll. Later calls compare VERSION text with the carried version. On a match the
 * directory is reused as it stands; otherwise the whole directory is removed and unpacked again.
 * RunnerCache gives each test a fresh temp dir with the override variable unset, so calls go
 * through the cache. Tests check the resulting tree, log lines and error chains for hostile entry
 * names, link entries, damaged archives, the override variable and builds that carry no runner.
 */
#include "plugins/csharp/csharp_runner.h"

#include <gtest/gtest.h>

#include "framework/raw_zip.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::RawZipEntry;

// A runner archive of our own: plain bytes under the names the cache
// expects, one of them below a folder that only a file entry implies.
std::vector<RawZipEntry> runner_entries() {
  // Entry order matters to later tests: one inserts a hostile entry at index 1, right after the
  // bootstrap dll, and another damages the data of index 2, the native launcher.
  return {
      testing::deflated_entry("Skelvo.CSharp.Bootstrap.dll", "bootstrap assembly"),
      testing::deflated_entry("Skelvo.CSharp.Bootstrap.runtimeconfig.json", "{}"),
      testing::deflated_entry("Skelvo.CSharp.Bootstrap", "native launcher"),
      testing::stored_entry("runtimes/", ""),
      testing::deflated_entry("runtimes/unix/Helper.dll", "helper"),
  };
}

// The tree as list_tree reports it after a good install: directories end in "/" and files show as
// name=content. VERSION holds "2.0", the carried version that RunnerCache::locate passes, with no
// newline.
const std::vector<std::string> kInstalledTree = {
    "Skelvo.CSharp.Bootstrap.dll=bootstrap assembly",
    "Skelvo.CSharp.Bootstrap.runtimeconfig.json={}",
    "Skelvo.CSharp.Bootstrap=native launcher",
    "VERSION=2.0",
    "runtimes/",
    "runtimes/unix/",
    "runtimes/unix/Helper.dll=helper",
};

// Marks a stored entry as a symbolic link. The high 16 bits of a zip entry's external attributes
// carry the Unix mode, and 0120777 is the link file type with every permission bit set. The entry
// data is the link target.
RawZipEntry symlink_entry(std::string name, std::string target) {
  RawZipEntry entry = testing::stored_entry(std::move(name), std::move(target));
  entry.external_attributes = 0120777u << 16;
  return entry;
}

// A cache below a temp dir with the override variable unset.
struct RunnerCache {
  testing::TempDir dir;
  // Unsetting the override makes every locate call take the cache path. The previous value comes
  // back when the fixture is destroyed.
  testing::ScopedEnv no_override{std::string(kCSharpBootstrapPathVariable), std::nullopt};
  fs::path local_data = dir / "local";
  // The cache directory below the given local data folder. Tests compare returned paths and trees
  // against this layout.
  fs::path runner_dir = local_data / "velk" / "velk-csharp-runner";
  fs::path dll = runner_dir / "Skelvo.CSharp.Bootstrap.dll";
  std::string archive = testing::make_raw_zip(runner_entries());

  // Runs the cache logic with any archive bytes and version "2.0" against the temp local data
  // folder, so the user's real cache is never involved.
  std::expected<fs::path, CSharpRunError> locate(std::string_view bytes) const {
    return detail::locate_runner_dll_with(CarriedRunner{.archive = bytes, .version = "2.0"},
                                          local_data);
  }
  std::expected<fs::path, CSharpRunError> locate() const { return locate(archive); }
  [[nodiscard]] std::vector<std::string> tree() const { return testing::list_tree(runner_dir); }
};

// On a first call with no directory, the whole archive is unpacked and VERSION is written. At
// Trace level, only these four Debug lines from the plugin target appear, in this order.
TEST(CSharpRunnerTest, FirstRunUnpacksTheArchiveAndWritesTheVersionLast) {
  const RunnerCache cache;
  const testing::LogCapture capture(LogLevel::Trace);
  auto dll = cache.locate();
  ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
  EXPECT_EQ(*dll, cache.dll);
  EXPECT_EQ(cache.tree(), kInstalledTree);
  // Three bytes is "2.0" with no trailing newline, which is what the exact comparison on later
  // calls expects to find.
  EXPECT_EQ(fs::file_size(cache.runner_dir / "VERSION"), 3u);

  std::vector<std::string> messages;
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.level, LogLevel::Debug);
    EXPECT_EQ(line.target, "velkit_csharp::plugin");
    messages.push_back(line.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "getting C# runner dir",
                          "updating the cached C# runner",
                          "extracting C# runner to " + cache.runner_dir.string(),
                          "found boostrap dll at " + cache.dll.string(),
                      }));
}

// With VERSION matching, the archive is never opened: garbage bytes still succeed. Files added or
// changed by hand survive, so a current cache is not checked against the archive contents.
TEST(CSharpRunnerTest, ACurrentCacheIsNeitherReadNorChanged) {
  const RunnerCache cache;
  ASSERT_TRUE(cache.locate().has_value());
  cache.dir.write("local/velk/velk-csharp-runner/extra.txt", "mine");
  cache.dir.write("local/velk/velk-csharp-runner/Skelvo.CSharp.Bootstrap", "changed");
  // Bytes that are no archive at all: opening them would fail the call.
  auto dll = cache.locate("not a zip archive");
  ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
  EXPECT_EQ(*dll, cache.dll);
  EXPECT_EQ(testing::read_all(cache.runner_dir / "extra.txt"), "mine");
  EXPECT_EQ(testing::read_all(cache.runner_dir / "Skelvo.CSharp.Bootstrap"), "changed");
}

// The comparison is on exact text: a trailing LF or CRLF, a leading space, "2.00", an empty file,
// an older version or a missing file all count as stale. The stale "old/Stale.dll" and the
// half-written dll are gone afterwards, so the directory is removed whole rather than overwritten
// entry by entry.
TEST(CSharpRunnerTest, AnyOtherVersionTextOrNoneReplacesTheWholeDirectory) {
  const std::optional<std::string> versions[] = {
      "2.0\n",
      "2.0\r\n",
      " 2.0",
      "1.9",
      "",
      "2.00",
      // An installation that stopped before its version file was written.
      std::nullopt,
  };
  for (const auto& version : versions) {
    SCOPED_TRACE(version.value_or("(no version file)"));
    const RunnerCache cache;
    cache.dir.write("local/velk/velk-csharp-runner/Skelvo.CSharp.Bootstrap.dll", "half");
    cache.dir.write("local/velk/velk-csharp-runner/old/Stale.dll", "stale");
    if (version) cache.dir.write("local/velk/velk-csharp-runner/VERSION", *version);
    auto dll = cache.locate();
    ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
    EXPECT_EQ(cache.tree(), kInstalledTree);
  }
}

// A VERSION file that is not valid UTF-8 is a read error, not a mismatch. The call fails with
// FileError, and the directory still holds only that file, so no removal or unpacking has
// happened.
TEST(CSharpRunnerTest, AVersionFileThatIsNoTextFailsAndTouchesNothing) {
  const RunnerCache cache;
  cache.dir.write("local/velk/velk-csharp-runner/VERSION", "2.\xff");
  auto dll = cache.locate();
  ASSERT_FALSE(dll.has_value());
  EXPECT_EQ(dll.error().kind(), CSharpRunError::Kind::FileError);
  EXPECT_EQ(error_chain(dll.error()), "File IO error: Failed to read file at " +
                                          (cache.runner_dir / "VERSION").string() +
                                          ": stream did not contain valid UTF-8");
  EXPECT_EQ(cache.tree(), std::vector<std::string>{"VERSION=2.\xff"});
}

// VERSION still matches after both files are removed, so no repair happens. Two calls in a row
// both report MissingBootstrapDll with the dll path, and the launcher is not brought back.
TEST(CSharpRunnerTest, ACurrentVersionWithoutTheEntryFileIsNotRepaired) {
  const RunnerCache cache;
  ASSERT_TRUE(cache.locate().has_value());
  fs::remove(cache.dll);
  fs::remove(cache.runner_dir / "Skelvo.CSharp.Bootstrap");
  for (int call = 0; call < 2; ++call) {
    auto dll = cache.locate();
    ASSERT_FALSE(dll.has_value());
    EXPECT_EQ(dll.error().kind(), CSharpRunError::Kind::MissingBootstrapDll);
    EXPECT_EQ(dll.error().path(), cache.dll);
    EXPECT_EQ(error_chain(dll.error()), "Could not locate boostrap DLL at " + cache.dll.string());
  }
  EXPECT_FALSE(fs::exists(cache.runner_dir / "Skelvo.CSharp.Bootstrap"));
}

// Unpacking and the VERSION write both succeed before the dll is looked for. The directory is then
// marked current even though the call fails.
TEST(CSharpRunnerTest, AnArchiveWithoutTheEntryFileInstallsButFails) {
  const RunnerCache cache;
  const std::string archive =
      testing::make_raw_zip({testing::deflated_entry("Other.dll", "other")});
  auto dll = cache.locate(archive);
  ASSERT_FALSE(dll.has_value());
  EXPECT_EQ(dll.error().kind(), CSharpRunError::Kind::MissingBootstrapDll);
  EXPECT_EQ(cache.tree(), (std::vector<std::string>{"Other.dll=other", "VERSION=2.0"}));
}

// The archive is carried data, yet an entry name must never choose where a
// file lands outside the runner directory: such a name stops the unpacking
// before anything of it is written, and no version file marks the result.
TEST(CSharpRunnerTest, EntryNamesThatLeaveTheDirectoryAreRefused) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"../escaped.dll", "\"../escaped.dll\""},
      {"..\\escaped.dll", "\"..\\\\escaped.dll\""},
      {"runtimes/../../escaped.dll", "\"runtimes/../../escaped.dll\""},
      {"runtimes/../Inside.dll", "\"runtimes/../Inside.dll\""},
      {"ABSOLUTE/escaped.dll", ""},
      {std::string("Skelvo\0.dll", 11), "\"Skelvo\\u{0}.dll\""},
      {".", "\".\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    const RunnerCache cache;
    std::string name = c.name;
    std::string shown = c.shown;
    // An absolute name depends on the temp dir, so the ABSOLUTE marker is replaced here with a
    // path beside the cache, together with its quoted form.
    if (name.starts_with("ABSOLUTE")) {
      name = (cache.dir / "escaped.dll").string();
      shown = "\"" + name + "\"";
    }
    SCOPED_TRACE(shown);
    std::vector<RawZipEntry> entries = runner_entries();
    // The hostile entry goes after the bootstrap dll. The expected tree below shows that dll
    // written and nothing after it, so names are checked as entries are reached.
    // "runtimes/../Inside.dll" stays inside the directory yet is refused all the same.
    entries.insert(entries.begin() + 1, testing::deflated_entry(name, "hostile"));
    auto dll = cache.locate(testing::make_raw_zip(entries));
    ASSERT_FALSE(dll.has_value());
    EXPECT_EQ(dll.error().kind(), CSharpRunError::Kind::Zip);
    EXPECT_EQ(error_chain(dll.error()), "Zip error: invalid Zip archive: entry name " + shown +
                                            " is no plain path inside the runner directory");
    // Apart from the parent folders, only the first entry exists and no VERSION is present, so the
    // next call sees a stale cache.
    EXPECT_EQ(testing::list_tree(cache.dir.path()),
              (std::vector<std::string>{"local/", "local/velk/", "local/velk/velk-csharp-runner/",
                                        "local/velk/velk-csharp-runner/"
                                        "Skelvo.CSharp.Bootstrap.dll=bootstrap assembly"}));
    // The next call with a sound archive repairs the cache.
    ASSERT_TRUE(cache.locate().has_value());
    EXPECT_EQ(cache.tree(), kInstalledTree);
  }
}

// Neither link is created. Linked.dll is absent, and the link entry sharing the dll's name leaves
// the earlier file's content in place, so the call still succeeds with the normal tree.
TEST(CSharpRunnerTest, LinkEntriesAreNeverMade) {
  const RunnerCache cache;
  std::vector<RawZipEntry> entries = runner_entries();
  entries.push_back(symlink_entry("Linked.dll", (cache.dir / "outside.dll").string()));
  entries.push_back(symlink_entry("Skelvo.CSharp.Bootstrap.dll", "/bin/sh"));
  auto dll = cache.locate(testing::make_raw_zip(entries));
  ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
  EXPECT_EQ(cache.tree(), kInstalledTree);
  EXPECT_FALSE(fs::exists(cache.dir / "outside.dll"));
}

// Three failures: bytes that are no zip, a damaged entry, and a runner path that cannot be
// removed. None of them leaves a VERSION file behind.
TEST(CSharpRunnerTest, ArchiveFailuresLeaveNoVersionFile) {
  const RunnerCache cache;
  auto unreadable = cache.locate("not a zip archive");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind(), CSharpRunError::Kind::Zip);
  EXPECT_EQ(error_chain(unreadable.error()),
            "Zip error: invalid Zip archive: Could not find central directory end");

  // Damaged compressed bytes show when the entry is read; the error names
  // the entry as stored, not the target.
  std::vector<RawZipEntry> entries = runner_entries();
  // XORs the first two compressed bytes of the native launcher. The central directory still reads,
  // but inflating that entry fails partway through the unpacking.
  entries[2].data[0] = static_cast<char>(entries[2].data[0] ^ 0x5a);
  entries[2].data[1] = static_cast<char>(entries[2].data[1] ^ 0x5a);
  auto damaged = cache.locate(testing::make_raw_zip(entries));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().kind(), CSharpRunError::Kind::FileError);
  const FileError* file_error = damaged.error().file_error();
  ASSERT_NE(file_error, nullptr);
  EXPECT_EQ(file_error->kind(), FileError::Kind::FileRead);
  EXPECT_EQ(file_error->path(), fs::path("Skelvo.CSharp.Bootstrap"));
  EXPECT_EQ(error_chain(damaged.error()),
            "File IO error: Failed to read file at Skelvo.CSharp.Bootstrap: invalid Zip archive: "
            "Compressed data is invalid");
  EXPECT_FALSE(fs::exists(cache.runner_dir / "VERSION"));
  // The dll entry came before the damaged one and stays on disk. Without VERSION, the next call
  // treats this partial directory as stale.
  EXPECT_TRUE(fs::exists(cache.dll));

  // A plain file in the runner directory's place is stale as well, and it
  // cannot be removed as a directory.
  const RunnerCache blocked;
  // With a plain file at the runner path, reading VERSION below it does not fail the call.
  // Removing the path as a directory then fails with ENOTDIR.
  blocked.dir.write("local/velk/velk-csharp-runner", "a file");
  auto not_removed = blocked.locate();
  ASSERT_FALSE(not_removed.has_value());
  EXPECT_EQ(error_chain(not_removed.error()), "File IO error: Failed to remove directory at " +
                                                  blocked.runner_dir.string() +
                                                  ": Not a directory (os error 20)");
}

// A valid override is returned as given: relative and empty values included, with no existence
// check, one Debug log line, and no cache folder created. A value that is not valid UTF-8 is
// ignored, and the cache is used instead.
TEST(CSharpRunnerTest, TheOverrideVariableNamesTheEntryFileItself) {
  const struct {
    std::string value;
    std::optional<std::string> returned;  // none: the cache is used
  } cases[] = {
      {"/nowhere/Skelvo.CSharp.Bootstrap.dll", "/nowhere/Skelvo.CSharp.Bootstrap.dll"},
      {"relative/runner", "relative/runner"},
      {"", ""},
      {"/runner/\xff.dll", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    RunnerCache cache;
    // Declared after the cache, so this value replaces the fixture's unset state and is undone
    // first when the loop body ends.
    const testing::ScopedEnv value(std::string(kCSharpBootstrapPathVariable), c.value);
    const testing::LogCapture capture(LogLevel::Debug);
    auto dll = cache.locate();
    ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
    if (c.returned) {
      EXPECT_EQ(*dll, fs::path(*c.returned));
      EXPECT_FALSE(fs::exists(cache.local_data));
      ASSERT_EQ(capture.lines().size(), 1u);
      EXPECT_EQ(capture.lines()[0].message,
                "using bootstrap path VELK_CSHARP_BOOTSTRAP_PATH=" + c.value);
    } else {
      EXPECT_EQ(*dll, cache.dll);
      EXPECT_EQ(cache.tree(), kInstalledTree);
    }
  }
  // The override also serves a build that carries no runner.
  const RunnerCache cache;
  const testing::ScopedEnv value(std::string(kCSharpBootstrapPathVariable), "/r/B.dll");
  // No carried runner and no data folder: the override still answers before either is needed.
  auto dll = detail::locate_runner_dll_with(std::nullopt, std::nullopt);
  ASSERT_TRUE(dll.has_value());
  EXPECT_EQ(*dll, fs::path("/r/B.dll"));
}

TEST(CSharpRunnerTest, WithoutARunnerOrACacheFolderNothingIsTouched) {
  const RunnerCache cache;
  // Without a carried runner, the call fails with NoCarriedRunner, and the message names the
  // override variable as the way out.
  auto no_runner = detail::locate_runner_dll_with(std::nullopt, cache.local_data);
  ASSERT_FALSE(no_runner.has_value());
  EXPECT_EQ(no_runner.error().kind(), CSharpRunError::Kind::NoCarriedRunner);
  EXPECT_EQ(error_chain(no_runner.error()),
            "This build of velk carries no C# test runner: set VELK_CSHARP_BOOTSTRAP_PATH to the "
            "path of the runner's Skelvo.CSharp.Bootstrap.dll");

  // With a runner but no data folder, the call fails with CacheDir and creates nothing under
  // local_data.
  auto no_folder = detail::locate_runner_dll_with(
      CarriedRunner{.archive = cache.archive, .version = "2.0"}, std::nullopt);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().kind(), CSharpRunError::Kind::CacheDir);
  EXPECT_EQ(error_chain(no_folder.error()), "Could not locate cache directory");
  EXPECT_FALSE(fs::exists(cache.local_data));
}

// What this build carries decides the public operation's answer; its cache
// lies below XDG_DATA_HOME.
TEST(CSharpRunnerTest, ThePublicOperationUsesTheCarriedRunner) {
  const RunnerCache cache;
  // HOME points into the temp dir as well, so neither XDG_DATA_HOME nor a HOME-based default can
  // reach the user's real data folder.
  const testing::ScopedEnv data("XDG_DATA_HOME", cache.local_data.string());
  const testing::ScopedEnv home("HOME", (cache.dir / "home").string());
  auto dll = locate_runner_dll();
  if (carried_csharp_runner()) {
    ASSERT_TRUE(dll.has_value()) << error_chain(dll.error());
    EXPECT_EQ(*dll, cache.dll);
  } else {
    ASSERT_FALSE(dll.has_value());
    EXPECT_EQ(dll.error().kind(), CSharpRunError::Kind::NoCarriedRunner);
    EXPECT_FALSE(fs::exists(cache.local_data));
  }
}

}  // namespace
}  // namespace velk
