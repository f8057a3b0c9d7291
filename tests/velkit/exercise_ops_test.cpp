/*
 * Tests submitting, pasting and running tests on exercises against a fake course server that is
 * shared by the whole suite. record_exercise copies the sample exercise into the projects
 * directory and saves a course config that maps its name to id 1003. The tests then check which
 * POST requests reached the server. Recorded requests are cleared before each test, so every test
 * sees only its own traffic.
 */
#include "velkit/exercise_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/fake_course_server.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "support/plugin_record_printers.h"
#include "util/text.h"
#include "velkit/facade_test_env.h"
#include "velkit/projects_config.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::FakeCourseServer;
using testing::must;
using testing::must_fail;

constexpr std::string_view kCourse = "python-intro";
constexpr std::string_view kExercise = "part01-02_sum";

fs::path sample_exercise() {
  return FakeCourseServer::sample_scenario() / "exercises" / std::string(kExercise);
}

class ExerciseOpsTest : public testing::FacadeTest {
 protected:
  // The server is started once for the suite and reused by every test, which is why SetUp clears
  // its requests.
  static void SetUpTestSuite() { server_ = std::make_unique<FakeCourseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server().clear_requests(); }

  static FakeCourseServer& server() { return *server_; }

  static SkelvoClient client(bool logged_in) {
    SkelvoClient c = SkelvoClient::client_new(
        velk::testing::must(Url::parse(server().base_url() + "/")), "velkterm", "1.1.2");
    // Only a logged-in client gets a bearer token; without one, sending fails as not
    // authenticated.
    if (logged_in)
      c.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

  fs::path projects() const { return dir / "projects"; }
  fs::path exercise_dir() const { return projects() / kCourse / kExercise; }

  /// The exercise on disk and recorded, as a download leaves it.
  void record_exercise() const {
    fs::create_directories(exercise_dir());
    fs::copy(sample_exercise(), exercise_dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Exercise id 1003 comes from this record, which is why submissions go to
    // ".../exercises/1003/submissions".
    CourseConfig config{std::string(kCourse), {{std::string(kExercise), {1003, "sum"}}}};
    must(save_course_config(config, projects()));
  }

  // The POST requests count as submissions. Each is moved out of the list returned by requests().
  static std::vector<testing::RecordedRequest> submissions_sent() {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : server().requests()) {
      if (r.method == "POST") out.push_back(std::move(r));
    }
    return out;
  }

 private:
  static inline std::unique_ptr<FakeCourseServer> server_;
};

TEST_F(ExerciseOpsTest, SubmitAndPasteSendTheRecordedExercise) {
  record_exercise();
  const auto submitted = must(submit_exercise_by_name(client(true), projects(), kCourse, kExercise,
                                                      Language::from_639_3("fin")));
  EXPECT_FALSE(submitted.submission_url.empty());
  // A plain submit gives no paste URL; only the paste call fills it.
  EXPECT_TRUE(submitted.paste_url.empty());
  const auto pasted = must(paste_exercise_by_name(client(true), projects(), kCourse, kExercise,
                                                  "look at this", std::nullopt));
  EXPECT_FALSE(pasted.paste_url.empty());

  const auto sent = submissions_sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) EXPECT_EQ(r.path, "/api/v8/core/exercises/1003/submissions");
  auto value_of = [](const testing::RecordedRequest& r, std::string_view name) {
    for (const auto& p : r.parts.value_or(std::vector<testing::RecordedPart>{})) {
      if (p.name == name) return p.value.value_or("");
    }
    return std::string("<none>");
  };
  EXPECT_EQ(value_of(sent[0], "error_msg_locale"), "fin");
  EXPECT_EQ(value_of(sent[0], "paste"), "<none>");
  EXPECT_EQ(value_of(sent[1], "paste"), "1");
  EXPECT_EQ(value_of(sent[1], "message_for_paste"), "look at this");
}

// The project record is checked before login and before any request. A wrong name with no login
// still gives NoProjectExercise, and only a matching record leads on to the authentication error.
TEST_F(ExerciseOpsTest, TheRecordsAreConsultedBeforeAnythingIsSent) {
  const std::string not_found = "Exercise in project-config not found";
  const std::string not_logged_in = SkelvoClientError::not_authenticated().message();
  const struct {
    const char* name;
    bool logged_in;
    std::string course;
    std::string exercise;
    bool delete_dir;
    bool write_record;
    FacadeError::Kind kind;
    std::string message;
  } cases[] = {
      {"directory without record", true, std::string(kCourse), std::string(kExercise), false, false,
       FacadeError::Kind::NoProjectExercise, not_found},
      {"no login and a wrong name", false, std::string(kCourse), "part01-02_Sum", false, true,
       FacadeError::Kind::NoProjectExercise, not_found},
      {"names match exactly", true, "Python-intro", std::string(kExercise), false, true,
       FacadeError::Kind::NoProjectExercise, not_found},
      {"recorded but deleted", true, std::string(kCourse), std::string(kExercise), true, true,
       FacadeError::Kind::NoProjectExercise, not_found},
      {"no login", false, std::string(kCourse), std::string(kExercise), false, true,
       FacadeError::Kind::SkelvoClient, not_logged_in},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh projects directory that holds the exercise files, so only
    // write_record and delete_dir vary between cases.
    fs::remove_all(projects());
    fs::create_directories(exercise_dir());
    fs::copy(sample_exercise(), exercise_dir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (c.write_record) record_exercise();
    if (c.delete_dir) fs::remove_all(exercise_dir());
    server().clear_requests();
    // Submit and paste must fail in the same way for every case.
    for (bool paste : {false, true}) {
      const auto e = must_fail(paste ? paste_exercise_by_name(client(c.logged_in), projects(),
                                                              c.course, c.exercise, "m", {})
                                     : submit_exercise_by_name(client(c.logged_in), projects(),
                                                               c.course, c.exercise, {}));
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.message(), c.message);
    }
    // No case may reach the server; the failure must be decided locally.
    EXPECT_TRUE(server().requests().empty());
  }
}

TEST_F(ExerciseOpsTest, RunTestsOutsideAnyProjectsDirectory) {
  testing::LogCapture logs;
  const fs::path ex = dir / "loose" / "sum";
  fs::create_directories(ex);
  fs::copy(sample_exercise(), ex,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The sample runner is copied next to the exercise so a plugin can run the tests, even though
  // this directory is outside any recorded projects folder.
  fs::copy(FakeCourseServer::sample_scenario() / "runner", ex,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const RunResult result = must(run_tests(ex));
  EXPECT_FALSE(result.test_results.empty());
  EXPECT_TRUE(logs.contains(fmt::format("running tests in {}", display_path(ex))));
}

TEST_F(ExerciseOpsTest, RunTestsWithoutAPluginNamesThePath) {
  const fs::path plain = dir / "plain";
  fs::create_directories(plain);
  // An empty directory matches no plugin, and the error names the path in its display form.
  const auto e = must_fail(run_tests(plain));
  EXPECT_EQ(e.kind(), FacadeError::Kind::Plugin);
  EXPECT_EQ(e.message(), fmt::format("No matching plugin found for {}", display_path(plain)));
}

}  // namespace
}  // namespace velk
