/*
 * Tests how settings locations are derived from the environment and how load_velk_config creates,
 * reads, resets and backs up the settings file, and how save_velk_config writes it. The
 * expectations assume the environment that FacadeTest sets up, which places the settings, data,
 * XDG and home folders under its temporary directory `dir`. An undecodable file is reset to the
 * defaults, and its old content is shifted into a chain of backups: `.bak` first, then `.bak.1` to
 * `.bak.4`. The locking test forks a child that holds the file lock and talks to the parent
 * through single characters on a channel.
 */
#include "velkit/velk_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "util/file_lock.h"
#include "velkit/facade_test_env.h"

namespace velk {
namespace {

using namespace std::chrono_literals;
using testing::entry_names;
using testing::LogCapture;
using testing::must;
using testing::must_fail;
using testing::read_all;
using testing::ScopedEnv;
namespace fs = std::filesystem;

// Log target of the settings code; messages() keeps only lines logged under it, so log lines from
// other targets cannot disturb the expected lists.
constexpr std::string_view kTarget = "velkit::config::velk_config";

class VelkConfigTest : public testing::FacadeTest {
 protected:
  // What velk_config_dir("velkterm") returns under the fixture's environment: the client name gets
  // a "velk-" prefix here, but not under the data folder.
  fs::path settings_dir() const { return dir / "config" / "velk-velkterm"; }
  fs::path location() const { return settings_dir() / "config.toml"; }
  fs::path default_projects() const { return dir / "data" / "velkterm"; }

  // Makes the settings directory first so the write has a place to land, and returns the path that
  // dir.write gives back.
  fs::path write_config(std::string_view content) const {
    fs::create_directories(settings_dir());
    return dir.write(fs::relative(location(), dir.path()), content);
  }

  // The messages logged under the settings file's target.
  static std::vector<std::string> messages(const LogCapture& capture, LogLevel level) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.target == kTarget && line.level == level) out.push_back(line.message);
    }
    return out;
  }
};

TEST_F(VelkConfigTest, LocationsFollowTheEnvironment) {
  EXPECT_EQ(must(velk_config_dir("velkterm")), settings_dir());
  EXPECT_EQ(must(velk_config_location("velkterm")), location());
  EXPECT_EQ(must(default_projects_dir("velkterm")), default_projects());
  {
    // Without the variables: the XDG folders, then the home's.
    ScopedEnv no_config("VELKIT_CONFIG_DIR", std::nullopt);
    ScopedEnv no_projects("VELKIT_DEFAULT_PROJECTS_DIR", std::nullopt);
    // With both VELKIT variables unset, XDG_CONFIG_HOME and XDG_DATA_HOME decide. The data side
    // adds a "velk" folder above the plain client name.
    EXPECT_EQ(must(velk_config_dir("velkterm")), dir / "xdg-config" / "velk-velkterm");
    EXPECT_EQ(must(default_projects_dir("velkterm")), dir / "xdg-data" / "velk" / "velkterm");
    // A relative XDG_CONFIG_HOME is passed over for the home's .config, just as an unset
    // XDG_DATA_HOME falls back to .local/share.
    ScopedEnv relative_config("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(must(velk_config_dir("velkterm")), dir / "home" / ".config" / "velk-velkterm");
    EXPECT_EQ(must(default_projects_dir("velkterm")),
              dir / "home" / ".local" / "share" / "velk" / "velkterm");
  }
  {
    // An empty value is an empty base: a path relative to the current directory.
    ScopedEnv empty("VELKIT_CONFIG_DIR", "");
    // "" joined with "velk-velkterm" leaves a relative path, not one rooted at "/".
    EXPECT_EQ(must(velk_config_location("velkterm")), fs::path("velk-velkterm") / "config.toml");
    // A value that is not UTF-8 counts as unset.
    ScopedEnv not_utf8("VELKIT_CONFIG_DIR", "/tmp/\xFF");
    // Replaces the empty value inside this block; "/tmp/\xFF" is not UTF-8, so the XDG folder is
    // used as if the variable were unset.
    EXPECT_EQ(must(velk_config_dir("velkterm")), dir / "xdg-config" / "velk-velkterm");
  }
  // Only the exact name "editor_plugin" maps to "editor". A different case, an extra character or
  // a missing one keeps the client name as it is.
  const struct {
    std::string client;
    std::string dir_name;
  } names[] = {
      {"editor_plugin", "editor"},
      {"Editor_plugin", "Editor_plugin"},
      {"editor_plugin2", "editor_plugin2"},
      {"editor_plugi", "editor_plugi"},
      {"vscode", "vscode"},
  };
  for (const auto& n : names) {
    EXPECT_EQ(must(default_projects_dir(n.client)), dir / "data" / n.dir_name) << n.client;
  }
}

TEST_F(VelkConfigTest, MissingFileIsCreatedWithTheDefaults) {
  LogCapture capture;
  auto config = must(load_velk_config("velkterm", location()));
  EXPECT_EQ(config.location, location());
  EXPECT_EQ(config.get_projects_dir(), default_projects());
  EXPECT_TRUE(config.settings.empty());
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));
  EXPECT_TRUE(fs::is_directory(default_projects()));
  // The settings directory the load creates is private to the owner.
  EXPECT_EQ(testing::mode_of(settings_dir()), 0700u);
  EXPECT_EQ(messages(capture, LogLevel::Info),
            std::vector<std::string>{"could not open config file at " + location().string() +
                                     " due to Failed to open file at " + location().string() +
                                     ", initializing a new config file"});
  // A second load reads what the first wrote and writes nothing.
  EXPECT_EQ(must(load_velk_config("velkterm", location())), config);
  // Only the settings file is there: no temporary file and no backup is left.
  EXPECT_EQ(entry_names(settings_dir()), std::vector<std::string>{"config.toml"});
}

TEST_F(VelkConfigTest, UndecodableFilesAreKeptAsideAndReset) {
  const struct {
    std::string name;
    std::string content;
    std::string error;  // the decoding error's text in the log
  } cases[] = {
      {"empty", "", "missing field `projects_dir`\n"},
      {"no projects dir", "organization = \"hy\"\n", "missing field `projects_dir`\n"},
      {"both forms", "projects_dir = \"/a\"\nprojects-dir = \"/b\"\n",
       "duplicate field `projects_dir`\n"},
      {"integer", "projects_dir = 5\n",
       "projects_dir: TOML parse error at line 1, column 16\n"
       "  |\n"
       "1 | projects_dir = 5\n"
       "  |                ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"table", "[projects_dir]\nx = 1\n",
       "projects_dir: TOML parse error at line 1, column 1\n"
       "  |\n"
       "1 | [projects_dir]\n"
       "  | ^^^^^^^^^^^^^^\n"
       "invalid type: map, expected a string\n"},
      {"syntax", "projects_dir = \"/p\"\nkey\n",
       "TOML parse error at line 2, column 4\n"
       "  |\n"
       "2 | key\n"
       "  |    ^\n"
       "Error while parsing key-value pair: expected '=', saw '\\n'\n"},
  };
  const fs::path backup = location().string() + ".bak";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a backup. Otherwise one left by an earlier case would break the
    // "empty" case's check that none exists.
    fs::remove(backup);
    write_config(c.content);
    LogCapture capture;
    auto config = must(load_velk_config("velkterm", location()));
    EXPECT_EQ(config.get_projects_dir(), default_projects());
    EXPECT_TRUE(config.settings.empty());
    EXPECT_EQ(read_all(location()), golden("default_config.toml"));
    EXPECT_EQ(messages(capture, LogLevel::Error),
              std::vector<std::string>{"Failed to deserialize config at " + location().string() +
                                       " due to " + c.error + ", resetting"});
    // Empty content has nothing worth keeping, so the reset makes no backup and logs no warning.
    if (c.content.empty()) {
      // Nothing to keep.
      EXPECT_FALSE(fs::exists(backup));
      EXPECT_TRUE(messages(capture, LogLevel::Warn).empty());
    } else {
      EXPECT_EQ(read_all(backup), c.content);
      EXPECT_EQ(messages(capture, LogLevel::Warn),
                std::vector<std::string>{"The settings file " + location().string() +
                                         " could not be read; its content was kept in " +
                                         backup.string()});
    }
  }
}

// Each of the seven contents lacks projects_dir, so every load resets and shifts the backups.
// Contents 0 to 6 go in; 6 ends in `.bak` and 5, 4, 3, 2 in `.bak.1` to `.bak.4`, so 0 and 1 fall
// off the end.
TEST_F(VelkConfigTest, ResetsKeepTheFiveNewestContents) {
  for (int i = 0; i < 7; ++i) {
    write_config(fmt::format("organization = {}\n", i));
    auto config = must(load_velk_config("velkterm", location()));
    EXPECT_EQ(config.get_projects_dir(), default_projects());
  }
  EXPECT_EQ(
      entry_names(settings_dir()),
      (std::vector<std::string>{"config.toml", "config.toml.bak", "config.toml.bak.1",
                                "config.toml.bak.2", "config.toml.bak.3", "config.toml.bak.4"}));
  EXPECT_EQ(read_all(location().string() + ".bak"), "organization = 6\n");
  // Worked case: age 2 is read from `.bak.2` and must hold "organization = 4", which is 6 - 2.
  for (int age = 1; age <= 4; ++age) {
    EXPECT_EQ(read_all(location().string() + fmt::format(".bak.{}", age)),
              fmt::format("organization = {}\n", 6 - age));
  }
}

// Whatever keeps the content from being kept, the settings are reset and
// the program goes on; what was kept before stays as it was.
TEST_F(VelkConfigTest, ContentThatCannotBeKeptIsLostButTheLoadGoesOn) {
  write_config("organization = 1\n");
  // This reset puts "organization = 1" into `.bak`.
  must(load_velk_config("velkterm", location()));
  // A file cannot take the place of a directory, so the oldest cannot be dropped.
  const fs::path oldest = location().string() + ".bak.4";
  fs::create_directories(oldest / "inside");
  // A `.bak.3` that exists, so the shift has to move it onto the directory.
  dir.write(fs::relative(location().string() + ".bak.3", dir.path()), "third");
  write_config("organization = 2\n");
  LogCapture capture;
  auto config = must(load_velk_config("velkterm", location()));
  EXPECT_EQ(config.get_projects_dir(), default_projects());
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));
  // The failure stops the shift before `.bak` is touched. The new content, "organization = 2", is
  // lost and the older backups stay.
  EXPECT_EQ(read_all(location().string() + ".bak"), "organization = 1\n");
  EXPECT_EQ(read_all(location().string() + ".bak.3"), "third");
  EXPECT_EQ(entry_names(settings_dir()),
            (std::vector<std::string>{"config.toml", "config.toml.bak", "config.toml.bak.3",
                                      "config.toml.bak.4"}));
  EXPECT_EQ(messages(capture, LogLevel::Warn),
            std::vector<std::string>{"The settings file " + location().string() +
                                     " could not be read; its content could not be kept in " +
                                     location().string() + ".bak due to Failed to rename file " +
                                     location().string() + ".bak.3 to " + oldest.string() +
                                     ": Is a directory (os error 21)"});
}

// Run in a child that gives up root, which would ignore the directory's mode.
TEST_F(VelkConfigTest, ASettingsDirectoryThatIsNotWritableStillResets) {
  // An exit code apart from the child's own 1 and 2, so the parent can skip rather than fail.
  constexpr int kCannotDropRoot = 10;
  // An unterminated array, so the load has to reset the file.
  write_config("projects_dir = [\n");
  fs::create_directories(default_projects());
  // The file stays writable by anyone, while the 0555 directory refuses new entries. The reset
  // must therefore rewrite the file in place, with no temporary file and no backup.
  fs::permissions(location(), fs::perms(0666));
  fs::permissions(settings_dir(), fs::perms(0555));
  fs::permissions(default_projects(), fs::perms(0777));
  // Lets the unprivileged user pass through the ancestors of the settings and data folders.
  for (const fs::path& p : {dir.path(), dir / "config", dir / "data"})
    fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);

  testing::ForkedChild child([&](const testing::ChildChannel&) {
    // Switches user only when running as root. The group goes first, since after setuid the
    // process could no longer change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    auto config = load_velk_config("velkterm", location());
    if (!config) {
      std::fprintf(stderr, "%s\n", error_chain(config.error()).c_str());
      return 1;
    }
    return config->get_projects_dir() == default_projects() ? 0 : 2;
  });
  const int code = child.wait();
  // Gives back write permission before any skip or assertion, so the directory's entries can be
  // removed again.
  fs::permissions(settings_dir(), fs::perms(0700));
  if (code == kCannotDropRoot) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));
  // No backup could be made in the read-only directory, yet the load still succeeded.
  EXPECT_EQ(entry_names(settings_dir()), std::vector<std::string>{"config.toml"});
}

// Unlike undecodable TOML, content that is not UTF-8 is a read error. The load fails instead of
// resetting, and the file is left untouched.
TEST_F(VelkConfigTest, ContentThatIsNotUtf8FailsAndStays) {
  write_config("projects_dir = \"/p\xFF\"\n");
  auto error = must_fail(load_velk_config("velkterm", location()));
  EXPECT_EQ(error.kind(), FacadeError::Kind::FileError);
  EXPECT_EQ(error_chain(error), "Failed to read file at " + location().string() +
                                    ": stream did not contain valid UTF-8");
  EXPECT_EQ(read_all(location()), "projects_dir = \"/p\xFF\"\n");
}

TEST_F(VelkConfigTest, EveryKindOfSettingSurvivesALoadAndASave) {
  write_config(golden("all_kinds.toml"));
  auto config = must(load_velk_config("velkterm", location()));
  EXPECT_EQ(config.get_projects_dir(), dir / "projects");
  EXPECT_TRUE(fs::is_directory(dir / "projects"));
  ASSERT_NE(config.get_setting("odt"), nullptr);
  // The offset date-time keeps its offset when read.
  EXPECT_EQ(config.get_setting("odt")->as_datetime().to_string(), "1979-05-27T07:32:00-08:00");
  EXPECT_EQ(config.get_setting("update-last-checked")->as_integer(), 1700000000);
  // The save rewrites the settings into the form held in all_kinds_saved.toml, without leaving a
  // temporary file.
  must(save_velk_config(config));
  EXPECT_EQ(read_all(location()), golden("all_kinds_saved.toml"));
  EXPECT_EQ(entry_names(settings_dir()), std::vector<std::string>{"config.toml"});
  // The written form reads back to the same settings.
  EXPECT_EQ(must(load_velk_config("velkterm", location())), config);
}

TEST_F(VelkConfigTest, TheProjectsDirectoryIsMadeOrAccepted) {
  write_config("projects_dir = \"" + (dir / "a" / "b").string() + "\"\n");
  must(load_velk_config("velkterm", location()));
  // Missing parents are created along with the projects directory.
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));

  // A file is accepted as it is.
  auto file = dir.write("plain", "x");
  write_config("projects_dir = \"" + file.string() + "\"\n");
  EXPECT_EQ(must(load_velk_config("velkterm", location())).get_projects_dir(), file);

  // One that cannot be made fails the load and leaves the file alone.
  const std::string content = "projects_dir = \"" + (file / "sub").string() + "\"\n";
  write_config(content);
  // Creating a directory below a file fails with ENOTDIR. The error is returned, and no reset
  // happens.
  auto error = must_fail(load_velk_config("velkterm", location()));
  EXPECT_EQ(error_chain(error), "Failed to create directory at " + (file / "sub").string() +
                                    ": Not a directory (os error 20)");
  EXPECT_EQ(read_all(location()), content);
}

TEST_F(VelkConfigTest, SettingsChangeOnlyInMemoryUntilSaved) {
  auto config = must(load_velk_config("velkterm", location()));
  // insert_setting returns the value it replaced, or nullopt for a new key. remove_setting returns
  // the value it removed.
  EXPECT_EQ(config.insert_setting("organization", TomlValue("hy")), std::nullopt);
  EXPECT_EQ(config.insert_setting("organization", TomlValue("mooc")), TomlValue("hy"));
  EXPECT_EQ(config.get_setting("organization")->as_string(), "mooc");
  EXPECT_EQ(config.remove_setting("absent"), std::nullopt);
  EXPECT_EQ(config.get_setting("absent"), nullptr);
  // Byte order: a prefix first, capitals before small letters.
  config.insert_setting("ab", TomlValue(1));
  config.insert_setting("a", TomlValue(2));
  config.insert_setting("B", TomlValue(3));
  std::vector<std::string> keys;
  for (const auto& entry : config.settings) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "organization"}));
  // The inserts have not touched the file on disk.
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));

  EXPECT_EQ(config.remove_setting("organization"), TomlValue("mooc"));
  must(save_velk_config(config));
  // The saved settings follow the default content in the same byte order, and the removed key is
  // gone.
  EXPECT_EQ(read_all(location()), golden("default_config.toml") + "B = 3\na = 2\nab = 1\n");
}

TEST_F(VelkConfigTest, SavingReplacesTheFileOrFailsWithoutATrace) {
  auto config = must(load_velk_config("velkterm", location()));
  fs::remove(location());
  // Saving recreates the settings file even after it was deleted.
  must(save_velk_config(config));
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));

  // The old form of the key is written in the new form.
  write_config("projects-dir = \"" + default_projects().string() + "\"\n");
  must(save_velk_config(must(load_velk_config("velkterm", location()))));
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));

  // A setting under either form of the projects directory's key would make
  // the file unreadable.
  auto clashing = config;
  // Either spelling of the key as a setting is refused at save time with TomlSerialize, because
  // the written file could no longer be decoded.
  clashing.insert_setting("projects-dir", TomlValue("/elsewhere"));
  auto clash = must_fail(save_velk_config(clashing));
  EXPECT_EQ(clash.kind(), FacadeError::Kind::TomlSerialize);
  EXPECT_EQ(error_chain(clash), "the setting `projects-dir` clashes with the projects directory");

  auto not_utf8 = config;
  // A projects path that is not UTF-8 cannot be written as TOML text. The save fails before
  // anything reaches the disk, as the next two checks show.
  not_utf8.projects_dir = "/p\xFF";
  EXPECT_EQ(error_chain(must_fail(save_velk_config(not_utf8))),
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_all(location()), golden("default_config.toml"));
  EXPECT_EQ(entry_names(settings_dir()), std::vector<std::string>{"config.toml"});

  auto root = config;
  // "/" has no parent, so there is no directory in which to place a temporary file.
  root.location = "/";
  EXPECT_EQ(error_chain(must_fail(save_velk_config(root))), "Failed to find parent directory of /");

  // With the settings directory gone, the temporary file cannot be created. The error gives its
  // path, which starts with ".velk-" inside the settings directory.
  fs::remove_all(settings_dir());
  auto error = must_fail(save_velk_config(config));
  EXPECT_EQ(error.kind(), FacadeError::Kind::FileError);
  EXPECT_TRUE(
      error_chain(error).starts_with("Failed to create temporary file: No such file or "
                                     "directory (os error 2) at path \"" +
                                     settings_dir().string() + "/.velk-"))
      << error_chain(error);
}

// Another process holds the settings file's lock: loading waits until it
// is released, then reads the file.
TEST_F(VelkConfigTest, LoadingWaitsForAnotherProcesssLock) {
  // The extra key shows that the load read the file rather than resetting it.
  write_config("projects_dir = \"" + default_projects().string() + "\"\nkey = 1\n");
  const fs::path path = location();
  testing::ForkedChild holder([&](const testing::ChildChannel& parent) {
    auto lock = open_file_lock(path);
    if (!lock) return 1;
    auto guard = lock->lock();
    if (!guard) return 2;
    parent.send('L');
    if (parent.receive() != 'G') return 3;
    // Sent while the lock is still held. A load that returns only after the release finds 'R'
    // already waiting on the channel.
    parent.send('R');  // before the guard goes: the parent must see it once it holds the lock
    return 0;
  });
  ASSERT_EQ(holder.channel().receive(), 'L');
  char seen_when_loaded = '\0';
  std::optional<std::expected<VelkConfig, FacadeError>> loaded;
  std::thread loader([&] {
    loaded.emplace(load_velk_config("velkterm", path));
    seen_when_loaded = holder.channel().poll();
  });
  // A waiter on a file lock can be observed, so 'G' is sent only once the loader is blocked. This
  // rules out a loader that has not started yet.
  EXPECT_TRUE(testing::wait_until([&] { return testing::lock_is_waited_for(path); }));
  holder.channel().send('G');
  loader.join();
  // Seeing 'R' proves that load_velk_config returned only after the holder had released the lock.
  EXPECT_EQ(seen_when_loaded, 'R');
  EXPECT_EQ(holder.wait(), 0);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->get_setting("key")->as_integer(), 1);
}

}  // namespace
}  // namespace velk
