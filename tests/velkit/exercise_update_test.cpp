#include "velkit/exercise_update.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_course_server.h"
#include "support/must.h"
#include "util/file_util.h"
#include "velkit/course_download.h"
#include "velkit/directory_name.h"
#include "velkit/download_scenario.h"
#include "velkit/facade_test_env.h"
#include "velkit/projects_config.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::FakeCourseServer;
using testing::must;
using testing::must_fail;
using testing::ScenarioExercise;

class ExerciseUpdateTest : public testing::FacadeTest {
 protected:
  /// (Re)starts the server on the exercises; the projects directory stays.
  void serve(const std::vector<ScenarioExercise>& exercises,
             std::string_view course = "course-a") {
    server_.reset();
    fs::remove_all(scenario());
    testing::write_download_scenario(scenario(), exercises, course);
    server_ = std::make_unique<FakeCourseServer>(FakeCourseServer::Options{scenario(), {}});
    fs::create_directories(projects());
  }

  /// Serves the exercises and downloads them all.
  void download_all(const std::vector<ScenarioExercise>& exercises) {
    serve(exercises);
    std::vector<std::uint32_t> ids;
    for (const auto& e : exercises) ids.push_back(e.id);
    std::ignore = std::get<AllDownloaded>(
        must(download_or_update_course_exercises(client(), projects(), ids, true)));
    server_->clear_requests();
  }

  SkelvoClient client() {
    SkelvoClient c = SkelvoClient::client_new(
        velk::testing::must(Url::parse(server_->base_url() + "/")), "velkterm", "1.1.2");
    c.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

  std::vector<std::string> archive_requests() {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) {
      if (r.path.ends_with("/download")) out.push_back(r.path);
    }
    return out;
  }

  std::map<std::string, ProjectsDirExercise> records() {
    return must(load_projects_config(projects())).courses.at("course-a").exercises;
  }

  fs::path scenario() const { return dir / "scenario"; }
  fs::path projects() const { return dir / "projects"; }
  fs::path course_dir() const { return projects() / "course-a"; }
  std::string read(const fs::path& p) { return must(read_file_to_string(p)); }

  std::unique_ptr<FakeCourseServer> server_;
};

std::vector<ScenarioExercise> changed(std::vector<ScenarioExercise> exercises,
                                      std::initializer_list<std::size_t> which) {
  for (std::size_t i : which) exercises[i].files["src/file.txt"] = "changed";
  return exercises;
}

TEST_F(ExerciseUpdateTest, NothingRecordedSendsNothing) {
  serve(testing::small_exercises(1));
  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  EXPECT_TRUE(outcome.downloaded.empty());
  EXPECT_TRUE(outcome.skipped.empty());
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ExerciseUpdateTest, NothingChangedRewritesNothing) {
  download_all(testing::small_exercises(2));
  const fs::path file = course_dir() / "course_config.toml";
  const std::string written = read(file);
  std::ofstream(file, std::ios::app) << "# a note by hand\n";
  // A record with nothing in it, edited by hand: nothing to write back either.
  const fs::path empty = projects() / "course-b" / "course_config.toml";
  fs::create_directories(empty.parent_path());
  const std::string by_hand = "# kept for later\ncourse = \"course-b\"\n\n[exercises]\n";
  std::ofstream(empty) << by_hand;
  const auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t empty_inode = inode(empty);

  const ino_t file_inode = inode(file);

  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  EXPECT_TRUE(outcome.downloaded.empty());
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_EQ(read(file), written + "# a note by hand\n");
  EXPECT_EQ(inode(file), file_inode);
  EXPECT_EQ(read(empty), by_hand);
  EXPECT_EQ(inode(empty), empty_inode);
}

TEST_F(ExerciseUpdateTest, ChangedExercisesComeAgain) {
  const auto exercises = testing::small_exercises(3);
  download_all(exercises);
  const auto before = records();
  serve(changed(exercises, {0, 2}));
  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  ASSERT_EQ(outcome.downloaded.size(), 2u);
  EXPECT_EQ(outcome.downloaded[0].exercise_name, "ex001");
  EXPECT_EQ(outcome.downloaded[1].exercise_name, "ex003");
  EXPECT_EQ(outcome.downloaded[1].path, course_dir() / "ex003");
  EXPECT_EQ(read(course_dir() / "ex003" / "src" / "file.txt"), "changed");
  const auto after = records();
  EXPECT_NE(after.at("ex001").checksum, before.at("ex001").checksum);
  EXPECT_EQ(after.at("ex002").checksum, before.at("ex002").checksum);
}

// Two runs in one course at once, the first waiting for an archive while the
// second runs whole: each writes only what it changed into the record as it
// stands on disk, so neither loses what the other recorded.
TEST_F(ExerciseUpdateTest, TwoRunsAtOnceKeepEachOthersRecords) {
  const auto exercises = testing::small_exercises(4);
  enum class Run { Update, DownloadOfEx003, DownloadOfAll };
  const auto run = [this](Run r) -> std::expected<DownloadOutcome, FacadeError> {
    if (r == Run::Update) return update_exercises(client(), projects());
    const std::vector<std::uint32_t> ids = r == Run::DownloadOfAll
                                               ? std::vector<std::uint32_t>{1, 2, 3, 4}
                                               : std::vector<std::uint32_t>{3};
    return download_or_update_course_exercises(client(), projects(), ids, true);
  };
  struct Case {
    const char* name;
    Run first;
    const char* held;  // the first run's archive that waits
    Run second;
    std::size_t recorded;  // exercises on disk, all recorded
  };
  const Case cases[] = {
      {"a download while the update waits", Run::Update, "/api/v8/core/exercises/1/download",
       Run::DownloadOfAll, 4},
      {"an update while a download waits", Run::DownloadOfEx003,
       "/api/v8/core/exercises/3/download", Run::Update, 3},
      {"a download while another download waits", Run::DownloadOfEx003,
       "/api/v8/core/exercises/3/download", Run::DownloadOfAll, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two of four recorded exercises removed, one changed on the server.
    fs::remove_all(projects());
    download_all(exercises);
    fs::remove_all(course_dir() / "ex003");
    fs::remove_all(course_dir() / "ex004");
    serve(changed(exercises, {0}));
    server_->add_fault(fmt::format(R"({{"path": "{}", "hold": "first"}})", c.held));

    std::optional<std::expected<DownloadOutcome, FacadeError>> first;
    std::thread waiting([&] { first.emplace(run(c.first)); });
    server_->wait_held("first");
    EXPECT_TRUE(run(c.second));
    server_->release("first");
    waiting.join();
    ASSERT_TRUE(first && *first);

    // What is on disk is recorded with the server's checksums: a download
    // now fetches only what never came (ex004, when no run asked for it).
    EXPECT_EQ(records().size(), c.recorded);
    const auto again = std::get<AllDownloaded>(must(run(Run::DownloadOfAll)));
    EXPECT_EQ(again.downloaded.size(), 4 - c.recorded);
  }
}

TEST_F(ExerciseUpdateTest, ARenamedExerciseIsRecordedUnderBothNames) {
  auto exercises = testing::small_exercises(2);
  download_all(exercises);
  exercises[1].name = "ex002-renamed";
  serve(changed(exercises, {1}));
  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  ASSERT_EQ(outcome.downloaded.size(), 1u);
  EXPECT_EQ(outcome.downloaded[0].path, course_dir() / "ex002-renamed");
  EXPECT_EQ(read(course_dir() / "ex002-renamed" / "src" / "file.txt"), "changed");
  const auto after = records();
  ASSERT_EQ(after.count("ex002-renamed"), 1u);
  EXPECT_EQ(after.at("ex002"), after.at("ex002-renamed"));
  EXPECT_EQ(after.at("ex002").id, 2u);
}

// A rename records the exercise under both names with one id; every later
// update serves both entries from the one server record, and downloads the
// exercise once when it changes again.
TEST_F(ExerciseUpdateTest, ARenamedExerciseKeepsBeingUpdated) {
  auto exercises = testing::small_exercises(2);
  download_all(exercises);
  exercises[1].name = "ex002-renamed";
  exercises = changed(exercises, {1});
  serve(exercises);
  ASSERT_EQ(std::get<AllDownloaded>(must(update_exercises(client(), projects()))).downloaded.size(),
            1u);
  const auto renamed = records();
  server_->clear_requests();

  const auto again = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  EXPECT_TRUE(again.downloaded.empty());
  EXPECT_TRUE(archive_requests().empty());

  exercises[1].files["src/file.txt"] = "changed again";
  serve(exercises);
  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  ASSERT_EQ(outcome.downloaded.size(), 1u);
  EXPECT_EQ(outcome.downloaded[0].path, course_dir() / "ex002-renamed");
  EXPECT_EQ(archive_requests(), std::vector<std::string>{"/api/v8/core/exercises/2/download"});
  EXPECT_EQ(read(course_dir() / "ex002-renamed" / "src" / "file.txt"), "changed again");
  const auto after = records();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("ex002"), after.at("ex002-renamed"));
  EXPECT_NE(after.at("ex002").checksum, renamed.at("ex002").checksum);
  EXPECT_EQ(after.at("ex002").id, 2u);
}

// The server hands an exercise a name that the course record gives to another
// exercise. Neither exercise may land in the other's folder or take its
// entries; each keeps being updated in its own folder, once per change, and
// what the student wrote stays where it was.
TEST_F(ExerciseUpdateTest, RenamesOntoNamesOfOtherExercisesKeepEachExerciseInItsFolder) {
  enum class Kind { Python, Make };
  // Each exercise's own files: its kind's marker and a version that names it.
  const auto exercise = [](std::uint32_t id, std::string name, Kind kind, int version) {
    ScenarioExercise e{id, std::move(name), {}, false, {}};
    e.files[kind == Kind::Python ? "setup.py" : "Makefile"] = "";
    e.files["src/given.txt"] = "";
    e.files["test/version.txt"] = fmt::format("exercise {} version {}", id, version);
    return e;
  };
  struct Case {
    const char* name;
    std::vector<Kind> kinds;                 // of ids 1.., first named "e001"..
    std::vector<std::string> server_names;   // by id, after the renames
    std::map<std::string, std::uint32_t> recorded;  // the names each id then has
  };
  const Case cases[] = {
      {"a swap between two kinds", {Kind::Python, Kind::Make}, {"e002", "e001"},
       {{"e001", 1}, {"e002", 2}}},
      {"a swap within one kind", {Kind::Python, Kind::Python}, {"e002", "e001"},
       {{"e001", 1}, {"e002", 2}}},
      {"a rotation", {Kind::Python, Kind::Make}, {"e001-old", "e001"},
       {{"e001", 1}, {"e001-old", 1}, {"e002", 2}}},
      {"onto a folder whose owner was renamed away", {Kind::Python, Kind::Make},
       {"e002", "e009"}, {{"e001", 1}, {"e002", 2}, {"e009", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(projects());
    std::vector<ScenarioExercise> served;
    for (std::uint32_t id = 1; id <= c.kinds.size(); ++id)
      served.push_back(exercise(id, fmt::format("e{:03}", id), c.kinds[id - 1], 1));
    download_all(served);
    for (const auto& e : served)
      std::ofstream(course_dir() / e.name / "src" / "mine.txt") << "work of " << e.name;

    // Renamed and changed, then changed twice more under the new names.
    for (int version = 2; version <= 4; ++version) {
      SCOPED_TRACE(version);
      for (std::uint32_t id = 1; id <= c.kinds.size(); ++id)
        served[id - 1] = exercise(id, c.server_names[id - 1], c.kinds[id - 1], version);
      serve(served);
      ASSERT_TRUE(update_exercises(client(), projects()));
      EXPECT_EQ(archive_requests().size(), c.kinds.size());

      std::map<std::string, std::uint32_t> ids;
      for (const auto& [name, entry] : records()) ids[name] = entry.id;
      EXPECT_EQ(ids, c.recorded);
      for (std::uint32_t id = 1; id <= c.kinds.size(); ++id) {
        const std::string own = fmt::format("e{:03}", id);
        EXPECT_EQ(read(course_dir() / own / "src" / "mine.txt"), "work of " + own);
      }
      // Every folder recorded for an exercise that was unpacked holds that
      // exercise; none holds another's.
      for (const auto& [name, id] : c.recorded) {
        const std::string version_file = read(course_dir() / name / "test" / "version.txt");
        EXPECT_TRUE(version_file.starts_with(fmt::format("exercise {} version", id)))
            << name << ": " << version_file;
      }

      server_->clear_requests();
      const auto again = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
      EXPECT_TRUE(again.downloaded.empty());
      EXPECT_TRUE(archive_requests().empty());
    }
  }
}

// A course the server renamed: its changed exercises are unpacked into the
// course directory whose record gets the new checksums.
TEST_F(ExerciseUpdateTest, ARenamedCourseIsUpdatedInItsRecordedDirectory) {
  const auto exercises = testing::small_exercises(2);
  download_all(exercises);
  const auto before = records();
  serve(changed(exercises, {1}), "course-renamed");
  const auto outcome = std::get<AllDownloaded>(must(update_exercises(client(), projects())));
  ASSERT_EQ(outcome.downloaded.size(), 1u);
  EXPECT_EQ(outcome.downloaded[0].path, course_dir() / "ex002");
  EXPECT_EQ(read(course_dir() / "ex002" / "src" / "file.txt"), "changed");
  EXPECT_FALSE(fs::exists(projects() / "course-renamed"));
  const auto after = records();
  EXPECT_EQ(after.at("ex001"), before.at("ex001"));
  EXPECT_NE(after.at("ex002").checksum, before.at("ex002").checksum);

  server_->clear_requests();
  EXPECT_TRUE(std::get<AllDownloaded>(must(update_exercises(client(), projects()))).downloaded.empty());
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_EQ(records(), after);
}

TEST_F(ExerciseUpdateTest, FailuresEndTheUpdateBeforeAnyRecordIsWritten) {
  const auto exercises = testing::small_exercises(3);
  struct Case {
    const char* name;
    std::vector<ScenarioExercise> served;
    std::string fault;
    std::string message;
    // Of a failed download or unpacking, after the first exercise is unpacked.
    std::string cause;
  };
  auto removed = changed(exercises, {0});
  removed.pop_back();
  auto unsafe = changed(exercises, {0, 1});
  unsafe[1].name = "../escape";
  auto oversized = changed(exercises, {0, 1});
  oversized[1].files[".velkproject.yml"] = "# " + std::string(std::size_t{1} << 20, 'x') + "\n";
  const std::string second_failed = R"(Failed to update exercise "ex002" of course "course-a")";
  const Case cases[] = {
      {"removed on the server", removed, "",
       "Server did not return details for local exercise with id 3", ""},
      {"a server name that is no plain name", unsafe, "",
       must_fail(check_directory_name("exercise", "../escape")).message(), ""},
      {"the second archive fails", changed(exercises, {0, 1}),
       R"({"path": "/api/v8/core/exercises/2/download", "status": 500, "body": "{\"error\": \"boom\"}"})",
       second_failed, "boom"},
      {"the second archive cannot be unpacked", oversized, "", second_failed,
       "/.velkproject.yml: the settings file holds more than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(projects());
    download_all(exercises);
    const auto before = records();
    serve(c.served);
    if (!c.fault.empty()) server_->add_fault(c.fault);
    const auto e = must_fail(update_exercises(client(), projects()));
    EXPECT_EQ(e.message(), c.message);
    if (c.cause.empty()) {
      EXPECT_TRUE(archive_requests().empty());
    } else {
      EXPECT_EQ(e.kind(), FacadeError::Kind::ExerciseUpdate);
      EXPECT_NE(error_chain(e).find(c.cause), std::string::npos) << error_chain(e);
      // The first one is unpacked already; its record is not.
      EXPECT_EQ(read(course_dir() / "ex001" / "src" / "file.txt"), "changed");
    }
    EXPECT_EQ(records(), before);
    EXPECT_FALSE(fs::exists(projects() / "escape"));
  }
}

}  // namespace
}  // namespace velk
