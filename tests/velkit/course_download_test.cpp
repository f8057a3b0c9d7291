/*
 * Tests download_or_update_course_exercises against a fake course server built from a scenario
 * directory. The fixture writes the scenario, starts the server, makes a client with a preset
 * token, and subscribes to ClientProgressData updates, recording messages, sending threads and how
 * many exercises were announced but not yet done. The cases check that exercises are downloaded by
 * up to four workers, skipped by checksum on a later run, restored from the latest submission
 * unless only templates are asked for, and recorded in the projects config. A broken archive, an
 * oversized reply, a bad directory name or a failed record save yields SomeFailed for the
 * exercises concerned, while a missing login or a failing submissions request fails the whole
 * call.
 */
#include "velkit/course_download.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/new_submission.h"
#include "support/fake_course_server.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/wait_until.h"
#include "util/file_util.h"
#include "util/progress_tracker.h"
#include "util/text.h"
#include "velkit/directory_name.h"
#include "velkit/download_scenario.h"
#include "velkit/facade_test_env.h"
#include "velkit/project_extraction.h"
#include "velkit/projects_config.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::FakeCourseServer;
using testing::must;
using testing::must_fail;
using testing::ScenarioExercise;

/// What a subscriber of the client's progress data heard, and from which threads.
struct ProgressLog {
  // Guards every field: updates arrive from worker threads as well as the calling thread.
  std::mutex mutex;
  std::vector<std::string> messages;
  std::set<std::thread::id> threads;
  // Raised by each Downloading message and lowered by each Downloaded one; max_in_flight keeps its
  // peak.
  int in_flight = 0;
  int max_in_flight = 0;
  double last_progress = 0;
  bool finished = false;
  // Called under the mutex from inside the subscriber, so a test can act at the moment a message
  // is sent.
  std::function<void(const std::string&)> on_message;
};

class CourseDownloadTest : public testing::FacadeTest {
 protected:
  // The tracker is reset before subscribing so no earlier subscriber hears this test. The lambda
  // captures the shared_ptr by value, so it keeps using the log it was given even after progress_
  // is replaced.
  void SetUp() override {
    detail::reset_progress_tracker();
    subscribe_progress<ClientProgressData>([p = progress_](ProgressUpdate<ClientProgressData> u) {
      std::lock_guard lock(p->mutex);
      // Only unfinished updates add their thread, so the thread count can be compared with the
      // number of workers.
      if (!u.finished) p->threads.insert(std::this_thread::get_id());
      if (u.message.starts_with("Downloading exercise")) {
        p->max_in_flight = std::max(p->max_in_flight, ++p->in_flight);
      } else if (u.message.starts_with("Downloaded exercise")) {
        --p->in_flight;
      }
      p->last_progress = u.progress;
      p->finished = p->finished || u.finished;
      if (p->on_message) p->on_message(u.message);
      p->messages.push_back(std::move(u.message));
    });
  }
  void TearDown() override { detail::reset_progress_tracker(); }

  // Must run before server() or client(): it writes the scenario, starts a fresh server on it with
  // the extra args, and makes the projects directory.
  void start(const std::vector<ScenarioExercise>& exercises, std::vector<std::string> args = {}) {
    testing::write_download_scenario(scenario(), exercises);
    server_ = std::make_unique<FakeCourseServer>(FakeCourseServer::Options{scenario(), args});
    fs::create_directories(projects());
  }

  fs::path scenario() const { return dir / "scenario"; }
  fs::path projects() const { return dir / "projects"; }
  fs::path course_dir() const { return projects() / "course-a"; }
  FakeCourseServer& server() { return *server_; }

  SkelvoClient client(bool logged_in = true) {
    SkelvoClient c = SkelvoClient::client_new(
        velk::testing::must(Url::parse(server().base_url() + "/")), "velkterm", "1.1.2");
    if (logged_in)
      c.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

  DownloadOutcome download(std::vector<std::uint32_t> ids, bool template_only = true) {
    fs::create_directories(projects());
    // must fails the test only on an error of the whole call; failures of single exercises come
    // back inside the DownloadOutcome.
    return must(download_or_update_course_exercises(client(), projects(), ids, template_only));
  }

  /// The ids of the archive requests, in the server's order of arrival.
  std::vector<std::uint32_t> downloads_requested() {
    auto log = server().requests();
    std::sort(log.begin(), log.end(), [](auto& a, auto& b) { return a.seq < b.seq; });
    std::vector<std::uint32_t> ids;
    for (const auto& r : log) {
      // /api/v8/core/exercises/ is 23 characters, so substr(23) turns
      // /api/v8/core/exercises/12/download into 12/download, and stoul reads 12.
      if (r.path.starts_with("/api/v8/core/exercises/") && r.path.ends_with("/download"))
        ids.push_back(static_cast<std::uint32_t>(std::stoul(r.path.substr(23))));
    }
    return ids;
  }

  std::size_t requests_to(std::string_view part) {
    std::size_t n = 0;
    // Counts requests whose path contains part anywhere, not only as a prefix.
    for (const auto& r : server().requests()) n += r.path.find(part) != std::string::npos;
    return n;
  }

  std::map<std::string, ProjectsDirExercise> records() {
    auto config = must(load_projects_config(projects()));
    auto it = config.courses.find("course-a");
    // No course yet gives an empty map, so a test can check records before any were written.
    if (it == config.courses.end()) return {};
    return it->second.exercises;
  }

  std::string read(const fs::path& p) { return must(read_file_to_string(p)); }

  std::shared_ptr<ProgressLog> progress_ = std::make_shared<ProgressLog>();

 private:
  std::unique_ptr<FakeCourseServer> server_;
};

std::vector<std::string> names_of(const std::vector<DownloadedExercise>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.exercise_name);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(CourseDownloadTest, NoLoginFailsBeforeAnyRequest) {
  start(testing::small_exercises(1));
  testing::LogCapture logs;
  const std::uint32_t ids[] = {1};
  const auto e =
      must_fail(download_or_update_course_exercises(client(false), projects(), ids, true));
  EXPECT_EQ(e.kind(), FacadeError::Kind::SkelvoClient);
  EXPECT_EQ(e.message(), SkelvoClientError::not_authenticated().message());
  // The call fails before any request reaches the server, and no checksum check is logged.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_FALSE(logs.contains("checking the checksum"));
}

TEST_F(CourseDownloadTest, DownloadsFromTheEndThenSkipsByChecksum) {
  start(testing::small_exercises(5));
  // Slow archives: every worker has taken its first task before any ends,
  // with time to spare on a loaded machine.
  server().add_fault(
      R"({"path": "/api/v8/core/exercises/*/download", "delay_ms": 1000, "count": -1})");
  // The one-second delay on every archive lets each of the four workers hold a request before any
  // finishes; of five ids, 2 to 5 go first in any order and id 1 last, so the list is worked from
  // its end.
  const auto first = std::get<AllDownloaded>(download({1, 2, 3, 4, 5}));
  EXPECT_EQ(sorted(names_of(first.downloaded)),
            (std::vector<std::string>{"ex001", "ex002", "ex003", "ex004", "ex005"}));
  EXPECT_TRUE(first.skipped.empty());
  const auto order = downloads_requested();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(std::set<std::uint32_t>(order.begin(), order.begin() + 4),
            (std::set<std::uint32_t>{2, 3, 4, 5}));
  EXPECT_EQ(order.back(), 1u);
  EXPECT_EQ(read(course_dir() / "ex003" / "src" / "file.txt"), "exercise 3");
  const auto recorded = records();
  ASSERT_EQ(recorded.size(), 5u);
  EXPECT_EQ(recorded.at("ex002").id, 2u);
  // Each exercise record stores a 64-character checksum.
  EXPECT_EQ(recorded.at("ex002").checksum.size(), 64u);

  // Nothing changed: no thread, no archive, all skipped in the reply's order.
  server().clear_faults();
  server().clear_requests();
  testing::LogCapture logs;
  // The ids are asked in a new order; skipped follows that order, as the server's reply does.
  const auto again = std::get<AllDownloaded>(download({5, 3, 1, 2, 4}));
  EXPECT_TRUE(again.downloaded.empty());
  // The server answers in the order asked.
  EXPECT_EQ(names_of(again.skipped),
            (std::vector<std::string>{"ex005", "ex003", "ex001", "ex002", "ex004"}));
  EXPECT_TRUE(downloads_requested().empty());
  EXPECT_EQ(progress_->messages.back(), "Exercises are already up-to-date!");
  EXPECT_TRUE(logs.contains("Skipping exercise 3 (course-a in ex003) due to identical checksum"));

  // A changed exercise comes again over its directory; a directory deleted
  // by hand loses its record and comes again too.
  fs::create_directories(scenario() / "exercises" / "2" / "src");
  // Changing exercise 2's file in the scenario changes the checksum the server reports for it.
  std::ofstream(scenario() / "exercises" / "2" / "src" / "file.txt") << "changed";
  fs::remove_all(course_dir() / "ex004");
  must(write_to_file("mine", course_dir() / "ex002" / "src" / "extra.txt"));
  server().clear_requests();
  const auto third = std::get<AllDownloaded>(download({1, 2, 3, 4, 5}));
  EXPECT_EQ(sorted(names_of(third.downloaded)), (std::vector<std::string>{"ex002", "ex004"}));
  EXPECT_EQ(names_of(third.skipped), (std::vector<std::string>{"ex001", "ex003", "ex005"}));
  EXPECT_EQ(read(course_dir() / "ex002" / "src" / "file.txt"), "changed");
  // No clean step: what the student added stays.
  EXPECT_EQ(read(course_dir() / "ex002" / "src" / "extra.txt"), "mine");
  EXPECT_EQ(requests_to("/submissions"), 0u);
  // The record's checksum follows the new download.
  EXPECT_NE(records().at("ex002").checksum, recorded.at("ex002").checksum);
}

TEST_F(CourseDownloadTest, AtMostFourWorkersAndTheProgressMessages) {
  start(testing::small_exercises(10));
  server().add_fault(
      R"({"path": "/api/v8/core/exercises/*/download", "delay_ms": 1000, "count": -1})");
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= 10; ++i) ids.push_back(i);
  const auto ten = std::get<AllDownloaded>(download(ids));
  EXPECT_EQ(ten.downloaded.size(), 10u);
  // Ten slow exercises are spread over exactly four worker threads.
  EXPECT_EQ(progress_->threads.size(), 4u);
  // A worker whose record waits for the running save goes on with its next
  // exercise: more can be announced than unpacked at once, never fewer.
  EXPECT_GE(progress_->max_in_flight, 4);
  EXPECT_EQ(progress_->messages.back(), "Successfully downloaded 10 out of 10 exercises.");
  EXPECT_EQ(progress_->last_progress, 1.0);

  // Two exercises: two threads, and exactly these messages (the stage's
  // start reaches no subscriber).
  detail::reset_progress_tracker();
  progress_ = std::make_shared<ProgressLog>();
  SetUp();
  fs::remove_all(projects());
  std::ignore = download({1, 2});
  EXPECT_EQ(progress_->threads.size(), 2u);
  const std::string p1 = display_path(course_dir() / "ex001");
  const std::string p2 = display_path(course_dir() / "ex002");
  // Compared sorted because the two workers' messages interleave in any order; the final message
  // is pinned separately below.
  EXPECT_EQ(sorted(progress_->messages), sorted({fmt::format("Downloading exercise 1 to '{}'", p1),
                                                 fmt::format("Downloaded exercise 1 to '{}'", p1),
                                                 fmt::format("Downloading exercise 2 to '{}'", p2),
                                                 fmt::format("Downloaded exercise 2 to '{}'", p2),
                                                 "Successfully downloaded 2 out of 2 exercises."}));
  EXPECT_EQ(progress_->messages.back(), "Successfully downloaded 2 out of 2 exercises.");
  EXPECT_TRUE(progress_->finished);
}

TEST_F(CourseDownloadTest, OneBrokenArchiveFailsOnlyItsExercise) {
  start(testing::small_exercises(3));
  // Only exercise 2's archive is broken; the others download as usual.
  server().add_fault(R"({"path": "/api/v8/core/exercises/2/download", "body": "not a zip"})");
  const auto outcome = std::get<SomeFailed>(download({1, 2, 3}));
  EXPECT_EQ(sorted(names_of(outcome.downloaded)), (std::vector<std::string>{"ex001", "ex003"}));
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].exercise.exercise_name, "ex002");
  // The expected first message is whatever extract_compressed_project reports for the same bytes.
  const auto expected = must_fail(
      extract_compressed_project("not a zip", dir / "x", ArchiveFormat::Zip, false, false));
  ASSERT_FALSE(outcome.failed[0].messages.empty());
  EXPECT_EQ(outcome.failed[0].messages.front(), expected.message());
  // The failed exercise still counts toward progress, which reaches 1.0.
  EXPECT_EQ(progress_->messages.back(), "Downloaded 2 out of 3 exercises (1 failed)");
  EXPECT_EQ(progress_->last_progress, 1.0);
  const auto recorded = records();
  EXPECT_EQ(recorded.count("ex002"), 0u);
  EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(CourseDownloadTest, AnArchiveOverTheClientsLimitFailsOnlyItsExercise) {
  start(testing::small_exercises(3));
  // The 40000-byte body exceeds the 32768-byte reply limit this client is given through
  // ReplyLimits.
  server().add_fault(R"({"path": "/api/v8/core/exercises/2/download", "body": ")" +
                     std::string(40000, 'x') + "\"}");
  SkelvoClient limited = SkelvoClient::client_new(*Url::parse(server().base_url() + "/"),
                                                  "velkterm", "1.1.2", {}, ReplyLimits{32768});
  limited.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
  const std::uint32_t ids[] = {1, 2, 3};
  const auto outcome = std::get<SomeFailed>(
      must(download_or_update_course_exercises(limited, projects(), ids, true)));
  EXPECT_EQ(sorted(names_of(outcome.downloaded)), (std::vector<std::string>{"ex001", "ex003"}));
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].exercise.exercise_name, "ex002");
  EXPECT_EQ(outcome.failed[0].messages,
            (std::vector<std::string>{"Failed to write response",
                                      "the response body is larger than 32768 bytes"}));
  // Nothing is written for the exercise whose reply was refused.
  EXPECT_FALSE(fs::exists(course_dir() / "ex002"));
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(CourseDownloadTest, ServerNamesThatAreNoPlainDirectoryName) {
  auto exercises = testing::small_exercises(3);
  exercises[0].name = "../escape";
  exercises[1].name = "a/b";
  start(exercises);
  const auto outcome = std::get<SomeFailed>(download({1, 2, 3}));
  EXPECT_EQ(names_of(outcome.downloaded), (std::vector<std::string>{"ex003"}));
  ASSERT_EQ(outcome.failed.size(), 2u);
  for (const auto& f : outcome.failed) {
    EXPECT_EQ(
        f.messages,
        (std::vector<std::string>{
            must_fail(check_directory_name("exercise", f.exercise.exercise_name)).message()}));
  }
  EXPECT_FALSE(fs::exists(projects() / "escape"));
  EXPECT_FALSE(fs::exists(course_dir() / "a"));
  // Only exercise 3's archive is asked for: bad names fail before any download request.
  EXPECT_EQ(downloads_requested(), std::vector<std::uint32_t>{3});
}

TEST_F(CourseDownloadTest, AFailedRecordSaveFailsTheExercisesButKeepsTheirFiles) {
  start(testing::small_exercises(3));
  // A directory where the record file goes, made once the records are
  // loaded: reading the record again before each save fails.
  progress_->on_message = [this](const std::string& m) {
    if (m.starts_with("Downloading exercise"))
      fs::create_directories(course_dir() / "course_config.toml" / "x");
  };
  const auto outcome = std::get<SomeFailed>(download({1, 2, 3}));
  EXPECT_TRUE(outcome.downloaded.empty());
  // Each failed exercise has an error of its own, also when one save held
  // several, naming the record file.
  ASSERT_EQ(outcome.failed.size(), 3u);
  for (const auto& f : outcome.failed) {
    ASSERT_FALSE(f.messages.empty());
    EXPECT_EQ(f.messages.front(),
              "Failed to read file at " + display_path(course_dir() / "course_config.toml"));
  }
  EXPECT_EQ(read(course_dir() / "ex001" / "src" / "file.txt"), "exercise 1");
  // The directory made by the test is still there: a failed save does not replace it.
  EXPECT_TRUE(fs::is_directory(course_dir() / "course_config.toml"));
  EXPECT_EQ(progress_->messages.back(), "Downloaded 0 out of 3 exercises (3 failed)");
}

TEST_F(CourseDownloadTest, RestoresTheLatestSubmissionOfANewExercise) {
  const std::map<std::string, std::string> python{
      {"setup.py", ""}, {"src/a.py", "template"}, {"src/b.py", "template b"}, {"test/t.py", "t"}};
  std::vector<ScenarioExercise> exercises{
      {1,
       "plain",
       python,
       false,
       {{70, "2024-01-15T10:00:00.000+02:00", {{"src/a.py", "first"}}},
        {71, "2024-01-15T08:00:00.000Z", {{"src/a.py", "same instant, later in the list"}}},
        {72, "2023-01-15T10:00:00.000+02:00", {{"src/a.py", "older"}}}}},
      {2, "hidden", python, true, {{80, "2024-01-15T10:00:00.000+02:00", {{"src/a.py", "x"}}}}},
      {3, "never-submitted", python, false, {}},
  };
  start(exercises);
  testing::LogCapture logs;
  const auto outcome = std::get<AllDownloaded>(download({1, 2, 3}, false));
  EXPECT_EQ(outcome.downloaded.size(), 3u);
  // Submissions 70 and 71 fall at the same instant, since 10:00+02:00 equals 08:00Z; the later one
  // in the list, 71, is restored.
  EXPECT_EQ(read(course_dir() / "plain" / "src" / "a.py"), "same instant, later in the list");
  // The template's other student files were removed before the restore.
  EXPECT_FALSE(fs::exists(course_dir() / "plain" / "src" / "b.py"));
  EXPECT_EQ(read(course_dir() / "plain" / "test" / "t.py"), "t");
  // The hidden exercise keeps its template, and its submission 80 is never downloaded.
  EXPECT_EQ(read(course_dir() / "hidden" / "src" / "a.py"), "template");
  EXPECT_EQ(read(course_dir() / "never-submitted" / "src" / "a.py"), "template");
  // The submission list is asked for every exercise, hidden and never-submitted ones included.
  EXPECT_EQ(requests_to("/users/current/submissions"), 3u);
  EXPECT_EQ(requests_to("/api/v8/core/submissions/71/download"), 1u);
  EXPECT_EQ(requests_to("/api/v8/core/submissions/80/download"), 0u);
  EXPECT_EQ(records().size(), 3u);

  // With the template flag no submission is ever asked for.
  fs::remove_all(projects());
  server().clear_requests();
  std::ignore = download({1, 2, 3}, true);
  EXPECT_EQ(requests_to("submissions"), 0u);
  EXPECT_EQ(read(course_dir() / "plain" / "src" / "a.py"), "template");
}

TEST_F(CourseDownloadTest, AFailingSubmissionsRequestEndsTheCall) {
  start(testing::small_exercises(2));
  // Only exercise 2's submissions request fails, with status 500.
  server().add_fault(R"({"path": "/api/v8/exercises/2/users/current/submissions", "status": 500})");
  const std::uint32_t ids[] = {1, 2};
  const auto e = must_fail(download_or_update_course_exercises(client(), projects(), ids, false));
  EXPECT_EQ(e.kind(), FacadeError::Kind::SkelvoClient);
  // No archive was requested and no progress sent: the failing submissions request ended the call
  // before any download started.
  EXPECT_TRUE(downloads_requested().empty());
  EXPECT_TRUE(progress_->messages.empty());
}

TEST_F(CourseDownloadTest, KilledMidwayLeavesEveryRecordReadable) {
  start(testing::small_exercises(40), {"--delay-ms", "250"});
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 1; i <= 40; ++i) ids.push_back(i);
  // The download runs in a forked child so it can be killed with SIGKILL while workers are still
  // writing records.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::ignore = download_or_update_course_exercises(client(), projects(), ids, true);
    _exit(0);
  }
  // Killed once the workers write records one after another: the first four
  // exercises are there, and the rest take seconds more.
  const auto exercises_there = [&] {
    std::error_code ec;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(course_dir(), ec))
      count += entry.path().filename().string().starts_with("ex") ? 1 : 0;
    return count;
  };
  EXPECT_TRUE(testing::wait_until([&] { return exercises_there() >= 4; }));
  kill(child, SIGKILL);
  int status = 0;
  // Reaps the killed child before the records are read.
  waitpid(child, &status, 0);
  const auto recorded = records();
  // The delays of the rest take far longer than the wait: the kill came midway.
  EXPECT_LT(recorded.size(), 40u);
  // records() fails the test if the config cannot be loaded; each record it holds names an
  // existing directory with a full checksum.
  for (const auto& [name, record] : recorded) {
    EXPECT_TRUE(fs::exists(course_dir() / name));
    EXPECT_EQ(record.checksum.size(), 64u);
  }
}

TEST(LatestSubmission, GreatestInstantAndTiesToTheLaterOne) {
  auto at = [](std::uint32_t id, std::string_view t) {
    Submission s;
    s.id = id;
    s.created_at = velk::testing::must(DateTime::parse(t));
    return s;
  };
  // 500 ms beats 400 ms; 02:00+02:00 equals 00:00Z, and the tie goes to the later one in the list,
  // 2; likewise 3 wins the tie with 1.
  const struct {
    std::vector<Submission> list;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{at(1, "2024-01-01T00:00:00Z")}, 1},
      {{at(1, "2024-01-01T00:00:00.500Z"), at(2, "2024-01-01T00:00:00.400Z")}, 1},
      {{at(1, "2024-01-01T02:00:00+02:00"), at(2, "2024-01-01T00:00:00Z")}, 2},
      {{at(1, "2024-03-01T00:00:00Z"), at(2, "2024-01-01T00:00:00Z"),
        at(3, "2024-03-01T00:00:00Z")},
       3},
  };
  for (const auto& c : cases) {
    const auto latest = latest_submission(c.list);
    EXPECT_EQ(latest ? std::optional(latest->id) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace velk
