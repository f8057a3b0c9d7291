// The self-update against a copied program in a temp directory and a local
// fake of the code host and the update host.

#include "app/updater/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/commands/cleartemp.h"
#include "app/commands/fetchupdate.h"
#include "support/temp_dir.h"

#include <fmt/format.h>

namespace velk {
namespace {

using testing::TempDir;
using testing::read_all;
namespace fs = std::filesystem;

// Written as the installed program in every fixture; as a shell script it can really be run by
// run_version, and tests compare the file against it to show a failed update left it untouched.
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old velk\n";

// How the fake update host answers a download: the whole payload, half of it before dropping the
// connection, chunked with no length, an HTML page, or a 404.
enum class Download { Full, Truncated, NoLength, Text, Missing };

// One loopback server answers both for the tag listing and for downloads, on a background thread;
// the handlers run on server threads, so the settings they read and the counters they write are
// guarded by mutex_, as are the test's setters and accessors.
class FakeHosts {
 public:
  FakeHosts() {
    // Each tag query is counted and its user-agent kept, so a test can see whether
    // check_for_updates reached the host and how it named itself; the reply uses whatever body and
    // status set_tags last stored.
    server_.Get("/repos/traske/velkterm/tags", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++tag_requests_;
      user_agent_ = req.get_header_value("user-agent");
      res.status = tags_status_;
      res.set_content(tags_, "application/json");
    });
    // Any path under /velkterm/ counts as a download; the path is logged before answering, so the
    // release file name can be checked even when the reply is an error.
    server_.Get(R"(/velkterm/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      download_paths_.push_back(req.path);
      serve_download(res);
    });
    // Binding to a free loopback port before listening avoids clashes between fixtures and fixes
    // port_ before the server thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Stopping first is what makes listen_after_bind return, so the join can finish.
  ~FakeHosts() {
    server_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Both hosts point at the same server, since the handlers are told apart by path alone.
  [[nodiscard]] UpdateHosts hosts() const { return {base(), base()}; }

  void set_tags(std::string json, int status = 200) {
    std::lock_guard lock(mutex_);
    tags_ = std::move(json);
    tags_status_ = status;
  }
  void set_download(Download mode) {
    std::lock_guard lock(mutex_);
    download_ = mode;
  }
  int tag_requests() {
    std::lock_guard lock(mutex_);
    return tag_requests_;
  }
  std::string user_agent() {
    std::lock_guard lock(mutex_);
    return user_agent_;
  }
  std::vector<std::string> download_paths() {
    std::lock_guard lock(mutex_);
    return download_paths_;
  }

 private:
  // Runs under mutex_ from the download handler; Full and Text send a body of known length,
  // Missing sends only a status.
  void serve_download(httplib::Response& res) {
    switch (download_) {
      case Download::Full: res.set_content(payload_, "application/octet-stream"); return;
      case Download::Text: res.set_content("<html>not found</html>", "text/html"); return;
      case Download::Missing: res.status = 404; return;
      // A chunked provider sends no Content-Length: the call at offset 0 writes the whole payload,
      // and the next call, at a nonzero offset, ends the stream.
      case Download::NoLength:
        res.set_chunked_content_provider("application/octet-stream",
                                         [this](std::size_t offset, httplib::DataSink& sink) {
                                           if (offset == 0) sink.write(payload_.data(), payload_.size());
                                           else sink.done();
                                           return true;
                                         });
        return;
      // The full size is announced but only half is written before returning false, so a client
      // still expects size - size / 2 bytes; a 1001-byte payload would send 500 and leave 501
      // unread.
      case Download::Truncated:
        res.set_content_provider(payload_.size(), "application/octet-stream",
                                 [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   sink.write(payload_.data(), payload_.size() / 2);
                                   return false;  // drops the connection halfway
                                 });
        return;
    }
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  // The first tag here is newer than kVelkVersion by the ReleaseVersion cases, so a test that
  // never calls set_tags would find an update.
  std::string tags_ = R"([{"name":"v1.2.0"},{"name":"v1.1.2"}])";
  int tags_status_ = 200;
  Download download_ = Download::Full;
  // The release file served on a Full download, read from the path given as VELK_UPDATE_PAYLOAD;
  // once installed, running it with --version prints "velk 9.9.9".
  std::string payload_ = read_all(VELK_UPDATE_PAYLOAD);
  int tag_requests_ = 0;
  std::string user_agent_;
  std::vector<std::string> download_paths_;
};

// A fixed clock makes the stored check time exactly 1700000000000 milliseconds, from which the
// day-window cases subtract.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    const auto exe = dir_.write("bin/velk", kOldProgram);
    // Mode 0755 lets run_version execute the script and lets the install test check that the
    // replacement keeps the same mode.
    fs::permissions(exe, fs::perms(0755));
    // Whatever the updater prints goes to out_, which output() reads back and tests reset with
    // str("").
    context_ = UpdateContext::with_paths(UpdatePaths{exe}, hosts_.hosts(), out_);
    context_.now = [] { return kNow; };
    config_.location = dir_ / "config/config.toml";
    config_.projects_dir = dir_ / "projects";
    // The config directory exists so saving the check time succeeds; one test points the location
    // at a missing directory to make the save fail.
    fs::create_directories(dir_ / "config");
  }

  [[nodiscard]] const fs::path& exe() const { return context_.paths.executable; }
  [[nodiscard]] std::string output() const { return out_.str(); }
  /// The files beside the program, so that leftovers of a failure show.
  [[nodiscard]] std::vector<std::string> bin_entries() const {
    std::vector<std::string> names;
    // The walk is recursive, so a program moved aside shows as "tmp/velk"; sorting makes the
    // comparison independent of directory order.
    for (const auto& entry : fs::recursive_directory_iterator(exe().parent_path()))
      names.push_back(fs::relative(entry.path(), exe().parent_path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  [[nodiscard]] std::string stored_time() const {
    const TomlValue* value = config_.get_setting(kUpdateLastCheckedKey);
    // An absent key or a value that is not a string both give "", so a numeric value is never
    // taken for a stored time.
    return value != nullptr && value->kind() == TomlValue::Kind::String ? value->as_string() : "";
  }

  // Runs the program through the shell with its path in single quotes, returning everything it
  // printed, or "" when popen fails.
  static std::string run_version(const fs::path& program) {
    std::string command = fmt::format("'{}' --version", program.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    ::pclose(pipe);
    return text;
  }

  TempDir dir_;
  FakeHosts hosts_;
  std::ostringstream out_;
  UpdateContext context_;
  VelkConfig config_;
};

// Parts compare as numbers, so 1.1.10 is newer though it sorts before 1.1.2 as text; an extra zero
// part is not newer while a nonzero one is; a capital V, a sign, a suffix, an empty part or a part
// too big for an integer makes a tag never newer.
TEST(ReleaseVersion, ComparesNumbersPartByPart) {
  struct Case {
    std::string_view tag;
    bool newer;
  };
  const Case cases[] = {
      {"1.1.2", false},   {"v1.1.2", false},  {"1.1.1", false},  {"v0.9.99", false},
      {"1.1.10", true},   {"1.2.0", true},    {"v2.0", true},    {"2", true},
      {"1.1.2.1", true},  {"1.1.2.0", false}, {"1.1", false},    {"v1.1.3", true},
      {"", false},        {"latest", false},  {"v1.2.0-rc1", false}, {"1..3", false},
      {"V1.2.0", false},  {"1.2.", false},    {"+1.2.0", false}, {"1.99999999999999999999", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_newer_release(c.tag, kVelkVersion), c.newer) << "tag " << c.tag;
}

TEST_F(UpdaterTest, ChecksOnlyWhenMoreThanADayHasPassed) {
  const auto now_ms = std::to_string(1'700'000'000'000ULL);
  struct Case {
    const char* name;
    std::optional<TomlValue> stored;
    bool forced;
    bool checks;
  };
  // A check is due only when the stored string is more than 86'400'000 milliseconds before now:
  // exactly one day is still too soon, while a time in the future, a text that is no number or a
  // value of another kind all count as due; forcing overrides the window.
  const Case cases[] = {
      {"exactly a day ago", TomlValue(std::to_string(1'700'000'000'000ULL - 86'400'000)), false, false},
      {"just now", TomlValue(now_ms), false, false},
      {"a day and a millisecond ago", TomlValue(std::to_string(1'700'000'000'000ULL - 86'400'001)), false, true},
      {"in the future", TomlValue(std::to_string(1'700'000'000'001ULL)), false, true},
      {"not a number", TomlValue("yesterday"), false, true},
      {"not a string", TomlValue(1'699'999'999'000LL), false, true},
      {"never", std::nullopt, false, true},
      {"forced just after a check", TomlValue(now_ms), true, true},
  };
  hosts_.set_tags(R"([{"name":"v1.1.2"}])");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    // Removing and then inserting leaves each case starting from exactly its own stored value,
    // whatever the case before it wrote.
    config_.remove_setting(kUpdateLastCheckedKey);
    if (c.stored) config_.insert_setting(std::string(kUpdateLastCheckedKey), *c.stored);
    // The server and its counter outlive the cases, so only the difference from this count belongs
    // to the current case.
    const int before = hosts_.tag_requests();

    auto checked = check_for_updates(config_, c.forced, context_);
    ASSERT_TRUE(checked) << checked.error().render();
    EXPECT_EQ(hosts_.tag_requests() - before, c.checks ? 1 : 0);
    if (c.checks) {
      EXPECT_EQ(output(), "Checking for updates...\nApplication is up-to-date!\n");
      EXPECT_EQ(stored_time(), now_ms);
      // A due check keeps the new time both in memory and in the written file, as a quoted string.
      EXPECT_NE(read_all(config_.location).find("update-last-checked = \"" + now_ms + "\""),
                std::string::npos);
    } else {
      EXPECT_EQ(output(), "");
      // A skipped check prints nothing and leaves the stored value exactly as it was.
      EXPECT_EQ(*config_.get_setting(kUpdateLastCheckedKey), *c.stored);
    }
  }
  EXPECT_EQ(hosts_.user_agent(), "velkterm");
}

// The time is saved before the query, and a failed save only prints a line; the check still runs
// and succeeds.
TEST_F(UpdaterTest, ReportsAFailedSaveOfTheTimeAndChecksAnyway) {
  config_.location = dir_ / "no-such-dir/config.toml";
  hosts_.set_tags(R"([{"name":"1.1.2"}])");
  auto checked = check_for_updates(config_, false, context_);
  ASSERT_TRUE(checked) << checked.error().render();
  EXPECT_EQ(output(), "Problem saving timestamp\nChecking for updates...\nApplication is up-to-date!\n");
}

TEST_F(UpdaterTest, DecidesFromTheNewestTag) {
  struct Case {
    std::string tags;
    std::string output;
  };
  // Only the first tag decides: a newer one later in the array, an older or suffixed first tag, an
  // entry without a string name, and an empty array all end up-to-date, with no download.
  const Case cases[] = {
      {R"([{"name":"v1.1.2"},{"name":"v9.0.0"}])", "Application is up-to-date!\n"},
      {R"([{"name":"1.1.1"}])", "Application is up-to-date!\n"},
      {R"([{"name":"v1.1.1-beta"}])", "Application is up-to-date!\n"},
      {R"([{"id":3}])", "Application is up-to-date!\n"},
      {R"([{"name":12}])", "Application is up-to-date!\n"},
      {R"([])", "Application is up-to-date!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    out_.str("");
    hosts_.set_tags(c.tags);
    auto checked = check_for_updates(config_, true, context_);
    ASSERT_TRUE(checked) << checked.error().render();
    EXPECT_EQ(output(), "Checking for updates...\n" + c.output);
  }
  EXPECT_TRUE(hosts_.download_paths().empty());
  EXPECT_EQ(read_all(exe()), kOldProgram);
}

// Query errors are returned rather than printed, yet the check time is already stored, so an
// unforced check within the next day will not retry.
TEST_F(UpdaterTest, AFailedTagQueryEndsTheCheckButCountsAsTheDaysCheck) {
  struct Case {
    std::string tags;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {R"({"name":"v2.0.0"})", 200, "tags were not an array"},
      {"[]", 500,
       "Version lookup failed with status: 500 Internal Server Error - for: " + hosts_.base() +
           "/repos/traske/velkterm/tags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    out_.str("");
    config_.remove_setting(kUpdateLastCheckedKey);
    hosts_.set_tags(c.tags, c.status);
    auto checked = check_for_updates(config_, false, context_);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().render(), c.error);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(stored_time(), "1700000000000");
  }
}

TEST_F(UpdaterTest, InstallsANewerReleaseAndKeepsTheOldProgramAside) {
  hosts_.set_tags(R"([{"name":"v1.1.10"}])");
  auto checked = check_for_updates(config_, true, context_);
  ASSERT_TRUE(checked) << checked.error().render();
  EXPECT_EQ(output(),
            "Checking for updates...\nNew version found! v1.1.10\nDownload complete\n"
            "Update completed succesfully!\n");
  // The download path joins release_platform_name() and the tag exactly as the listing spelled it,
  // with its leading v.
  EXPECT_EQ(hosts_.download_paths(),
            std::vector<std::string>{"/velkterm/velkterm-" + std::string(release_platform_name()) +
                                     "-v1.1.10"});
  EXPECT_EQ(run_version(exe()), "velk 9.9.9\n");
  EXPECT_EQ(fs::status(exe()).permissions() & fs::perms::mask, fs::perms(0755));
  EXPECT_EQ(read_all(context_.paths.moved_aside()), kOldProgram);
  // The old script is kept at moved_aside(), which is bin/tmp/velk; no other file is left beside
  // the program.
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"tmp", "tmp/velk", "velk"}));

  // The next check clears what this one moved aside.
  out_.str("");
  hosts_.set_tags(R"([{"name":"v1.1.10"}])");
  ASSERT_TRUE(check_for_updates(config_, true, context_));
  // Cleaning comes first because the install above left tmp/velk, and the same tag is reported as
  // new again.
  EXPECT_EQ(output(),
            "Cleaning temp...\nTemp cleared!\nChecking for updates...\nNew version found! v1.1.10\n"
            "Download complete\nUpdate completed succesfully!\n");
}

// Every faulty download fails with its own message and leaves only bin/velk: not even a tmp
// directory exists, so the download is checked before the program is moved.
TEST_F(UpdaterTest, ADownloadThatCannotBeTrustedLeavesTheOldProgram) {
  struct Case {
    Download mode;
    std::string error;
  };
  const auto payload_size = fs::file_size(VELK_UPDATE_PAYLOAD);
  const Case cases[] = {
      {Download::Truncated, fmt::format("transfer closed with {} bytes remaining to read",
                                        payload_size - payload_size / 2)},
      {Download::NoLength, "The download did not announce its length"},
      {Download::Text, "The download is not an executable of this platform"},
      {Download::Missing, "Download request failed with status: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    hosts_.set_download(c.mode);
    auto fetched = fetch_update(context_);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().render(), c.error);
    EXPECT_EQ(read_all(exe()), kOldProgram);
    EXPECT_EQ(bin_entries(), std::vector<std::string>{"velk"});
  }
}

TEST_F(UpdaterTest, AFailedRenameIntoPlacePutsTheOldProgramBack) {
  const auto real_rename = context_.rename;
  // Only the rename of the new file onto exe() fails; moving exe() aside and moving it back from
  // moved_aside() still go through, so the test sees the rollback.
  context_.rename = [&](const fs::path& from, const fs::path& to) {
    if (to == exe() && from != context_.paths.moved_aside())
      return std::make_error_code(std::errc::io_error);
    return real_rename(from, to);
  };
  auto fetched = fetch_update(context_);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().render(),
            "Could not put the new program in place at \"" + exe().string() +
                "\": Input/output error (os error 5)");
  EXPECT_EQ(read_all(exe()), kOldProgram);
  EXPECT_EQ(run_version(exe()), "old velk\n");
  // An empty tmp directory stays, but neither the download nor the old program is left in it.
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"tmp", "velk"}));
}

TEST_F(UpdaterTest, AProgramThatCannotBeMovedAsideStaysInPlace) {
  // A plain file at bin/tmp makes the move to bin/tmp/velk fail with "Not a directory", before
  // anything is replaced.
  dir_.write("bin/tmp", "a file where the directory belongs");
  auto fetched = fetch_update(context_);
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().render(),
            "Could not move the running program \"" + exe().string() + "\" to \"" +
                context_.paths.moved_aside().string() + "\": Not a directory (os error 20)");
  EXPECT_EQ(read_all(exe()), kOldProgram);
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"tmp", "velk"}));
}

TEST_F(UpdaterTest, PermissionDeniedRestartsTheStepElevated) {
  const auto real_rename = context_.rename;
  // A denied move of the running program does not fail the fetch: the step is handed to
  // start_elevated with a fixed argument list that reruns fetchupdate.
  context_.rename = [&](const fs::path& from, const fs::path& to) {
    if (from == exe()) return std::make_error_code(std::errc::permission_denied);
    return real_rename(from, to);
  };
  std::vector<std::string> started;
  context_.start_elevated = [&](std::span<const std::string> argv) -> std::expected<void, IoError> {
    started.assign(argv.begin(), argv.end());
    return {};
  };
  auto fetched = fetch_update(context_);
  ASSERT_TRUE(fetched) << fetched.error().render();
  EXPECT_EQ(started, (std::vector<std::string>{"powershell", "-Command", "Start-Process", "velk.exe",
                                               "fetchupdate", "-Verb", "RunAs"}));
  // The download finishes before the move, which is why "Download complete" is printed first; the
  // old program stays and tmp is left empty.
  EXPECT_EQ(output(), "Download complete\nPermission Denied! Restarting with administrator privileges...\n");
  EXPECT_EQ(read_all(exe()), kOldProgram);
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"tmp", "velk"}));
}

TEST_F(UpdaterTest, AnElevatedRestartThatCannotStartIsTheError) {
  TempDir empty_path;
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  ::setenv("PATH", empty_path.path().c_str(), 1);
  auto restarted = restart_elevated("cleartemp", context_);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().render(), "launch failure: No such file or directory (os error 2)");
}

TEST_F(UpdaterTest, CleartempRemovesTheMovedProgramOnly) {
  dir_.write("bin/tmp/velk", kOldProgram);
  // Only the moved-aside program is deleted; the empty tmp directory and the program itself
  // remain.
  ASSERT_TRUE(clear_temp(context_));
  EXPECT_EQ(output(), "Cleaning temp...\nTemp cleared!\n");
  EXPECT_EQ(bin_entries(), (std::vector<std::string>{"tmp", "velk"}));

  out_.str("");
  // A second clearing has nothing to delete and fails with ENOENT after printing its first line
  // only.
  auto again = clear_temp(context_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(output(), "Cleaning temp...\n");
}

TEST_F(UpdaterTest, AFailedClearingIsShownAndTheCheckGoesOn) {
  // A directory at the moved-aside path makes the removal fail with "Is a directory"; the check
  // prints that error in its Os form and goes on.
  fs::create_directories(context_.paths.moved_aside() / "inside");
  hosts_.set_tags(R"([{"name":"v1.1.2"}])");
  auto checked = check_for_updates(config_, true, context_);
  ASSERT_TRUE(checked) << checked.error().render();
  EXPECT_EQ(output(),
            "Cleaning temp...\nOs { code: 21, kind: Other, message: \"Is a directory\" }\n"
            "Checking for updates...\nApplication is up-to-date!\n");
}

}  // namespace
}  // namespace velk
