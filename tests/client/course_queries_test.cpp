#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/skelvo_client.h"
#include "client_test_support.h"
#include "support/log_capture.h"
#include "support/must.h"

namespace velk {

// A failed comparison shows the fields, not the record's bytes.
inline void PrintTo(const Organization& org, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "Organization{name: " << PrintToString(org.name)
      << ", information: " << PrintToString(org.information)
      << ", slug: " << PrintToString(org.slug) << ", logo_path: " << PrintToString(org.logo_path)
      << ", pinned: " << org.pinned << "}";
}

namespace {

using client_test::FakeServerTest;

constexpr std::string_view kClientPairs = "client=velkterm&client_version=1.1.2";

class CourseQueriesTest : public FakeServerTest {};

/// The error of a result, if any.
template <typename T>
std::optional<SkelvoClientError> failure(std::expected<T, SkelvoClientError> r) {
  if (r) return std::nullopt;
  return std::move(r.error());
}

// Every query of the service with the request it makes.
TEST_F(CourseQueriesTest, EachQueryAsksItsPathAndReturnsTheReply) {
  SkelvoClient c = logged_in_client();
  struct Case {
    std::string path;
    std::string query_tail;  // after the client's own pairs
    std::function<void()> run;
  };
  std::string archive;
  std::string old_submission;
  const Case cases[] = {
      {"/api/v8/org.json", "",
       [&] {
         auto orgs = c.get_organizations();
         ASSERT_TRUE(orgs) << error_chain(orgs.error());
         ASSERT_EQ(orgs->size(), 2U);
         EXPECT_EQ((*orgs)[0], (Organization{"Velk Demo University",
                                             "The sample organisation of the fake course server.",
                                             "velk-demo", "/logos/velk-demo.png", true}));
         EXPECT_EQ((*orgs)[1].slug, "other-org");
       }},
      {"/api/v8/core/org/velk%2Ddemo/courses", "",
       [&] {
         auto courses = c.get_organization_courses("velk-demo");
         ASSERT_TRUE(courses) << error_chain(courses.error());
         ASSERT_EQ(courses->size(), 2U);
         EXPECT_EQ((*courses)[0].id, 101U);
         EXPECT_EQ((*courses)[0].name, "python-intro");
         EXPECT_EQ((*courses)[1].name, "python-exam");
         EXPECT_FALSE((*courses)[1].description);
       }},
      {"/api/v8/core/courses/101", "",
       [&] {
         auto details = c.get_course_details(101);
         ASSERT_TRUE(details) << error_chain(details.error());
         EXPECT_EQ(details->course.name, "python-intro");
         EXPECT_EQ(details->course.title, "Introduction to Python");
         std::vector<std::string> names;
         for (const auto& e : details->exercises) names.push_back(e.name);
         EXPECT_EQ(names, (std::vector<std::string>{"part00-01_welcome", "part01-01_hello",
                                                    "part01-02_sum", "part01-03_locked",
                                                    "part01-04_disabled"}));
         EXPECT_TRUE(details->exercises[3].locked);
         EXPECT_EQ(details->exercises[1].deadline, "2031-12-31T23:59:59.000+02:00");
       }},
      {"/api/v8/courses/101/exercises", "",
       [&] {
         auto exercises = c.get_course_exercises(101);
         ASSERT_TRUE(exercises) << error_chain(exercises.error());
         ASSERT_EQ(exercises->size(), 5U);
         const CourseExercise& sum = (*exercises)[2];
         EXPECT_EQ(sum.name, "part01-02_sum");
         EXPECT_EQ(sum.awarded_points, std::vector<std::string>{"2.1"});
         ASSERT_EQ(sum.available_points.size(), 2U);
         EXPECT_EQ(sum.available_points[1].name, "2.2");
         EXPECT_EQ(sum.available_points[1].exercise_id, 1003U);
         EXPECT_FALSE((*exercises)[3].unlocked);
         EXPECT_TRUE((*exercises)[4].disabled);
       }},
      {"/api/v8/core/exercises/details", "&ids=1003%2C1001%2C1003",
       [&] {
         const std::uint32_t ids[] = {1003, 1001, 1003};
         auto details = c.get_exercises_details(ids);
         ASSERT_TRUE(details) << error_chain(details.error());
         ASSERT_EQ(details->size(), 3U);
         EXPECT_EQ((*details)[0].exercise_name, "part01-02_sum");
         EXPECT_EQ((*details)[1].exercise_name, "part00-01_welcome");
         EXPECT_EQ((*details)[2], (*details)[0]);
         EXPECT_EQ((*details)[1].course_name, "python-intro");
         EXPECT_EQ((*details)[1].checksum.size(), 64U);
       }},
      {"/api/v8/exercises/1002/users/current/submissions", "",
       [&] {
         auto submissions = c.get_exercise_submissions(1002);
         ASSERT_TRUE(submissions) << error_chain(submissions.error());
         ASSERT_EQ(submissions->size(), 1U);
         EXPECT_EQ((*submissions)[0].id, 500U);
         EXPECT_EQ((*submissions)[0].created_at,
                   velk::testing::must(DateTime::parse("2024-01-15T08:00:00Z")));
       }},
      {"/api/v8/core/exercises/1002/download", "",
       [&] {
         StringWriter writer(archive);
         auto r = c.download_exercise(1002, writer);
         ASSERT_TRUE(r) << error_chain(r.error());
         EXPECT_TRUE(archive.starts_with("PK\x03\x04"));
       }},
      {"/api/v8/core/submissions/500/download", "",
       [&] {
         StringWriter writer(old_submission);
         auto r = c.download_old_submission(500, writer);
         ASSERT_TRUE(r) << error_chain(r.error());
         EXPECT_TRUE(old_submission.starts_with("PK\x03\x04"));
       }},
  };
  for (const auto& q : cases) {
    SCOPED_TRACE(q.path);
    server().clear_requests();
    q.run();
    auto log = server().requests();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, q.path);
    EXPECT_EQ(log[0].query, std::string(kClientPairs) + q.query_tail);
    EXPECT_EQ(log[0].header("authorization"), "Bearer student-preset-token");
    EXPECT_EQ(log[0].status, 200U);
  }
}

TEST_F(CourseQueriesTest, WithoutATokenOnlyTwoQueriesAreSent) {
  testing::LogCapture capture;
  SkelvoClient c = client();
  std::string bytes;
  StringWriter writer(bytes);
  const std::function<std::optional<SkelvoClientError>()> refused[] = {
      [&] { return failure(c.get_organization_courses("velk-demo")); },
      [&] { return failure(c.get_course_details(101)); },
      [&] { return failure(c.get_course_exercises(101)); },
      [&] { return failure(c.get_exercise_submissions(1002)); },
      [&] { return failure(c.download_exercise(1002, writer)); },
      [&] { return failure(c.download_old_submission(500, writer)); },
  };
  for (const auto& run : refused) {
    auto error = run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SkelvoClientError::Kind::NotAuthenticated);
    EXPECT_EQ(error->message(), "Authentication required");
  }
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(capture.lines().empty());

  ASSERT_TRUE(c.get_organizations());
  const std::uint32_t ids[] = {1002};
  ASSERT_TRUE(c.get_exercises_details(ids));
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2U);
  for (const auto& r : log) EXPECT_EQ(r.header("authorization"), std::nullopt) << r.path;
}

TEST_F(CourseQueriesTest, SlugIsPercentEncodedByteByByte) {
  auto courses = logged_in_client().get_organization_courses("a b/c-d_e.f~g\xC3\xA4");
  ASSERT_FALSE(courses);
  EXPECT_EQ(courses.error().kind(), SkelvoClientError::Kind::HttpError);
  EXPECT_EQ(courses.error().status(), 404);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].path, "/api/v8/core/org/a%20b%2Fc%2Dd%5Fe%2Ef%7Eg%C3%A4/courses");
}

TEST_F(CourseQueriesTest, IdsAreWrittenInDecimal) {
  SkelvoClient c = logged_in_client();
  for (std::uint32_t id : {0U, 4294967295U}) {
    auto r = c.get_course_details(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status(), 404);
  }
  // An empty id list still sends "ids"; the server's answer decides.
  auto none = c.get_exercises_details({});
  ASSERT_TRUE(none) << error_chain(none.error());
  EXPECT_TRUE(none->empty());
  auto log = server().requests();
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0].path, "/api/v8/core/courses/0");
  EXPECT_EQ(log[1].path, "/api/v8/core/courses/4294967295");
  EXPECT_EQ(log[2].query, std::string(kClientPairs) + "&ids=");
  EXPECT_EQ(log[2].query_pairs.back(), (std::pair<std::string, std::string>{"ids", ""}));
}

// Servers refuse long request targets: many ids go in as many requests as
// it takes, each as full as fits, and the lists are joined in order. Before
// that, 3,000 ids made one target of 21 KB, which the server refused.
TEST_F(CourseQueriesTest, ManyIdsAreAskedInRequestsThatFitAndJoinedInOrder) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(ids.end(), {1003, 1001, 1002});
  auto details = client().get_exercises_details(ids);
  ASSERT_TRUE(details) << error_chain(details.error());
  std::vector<std::uint32_t> got;
  for (const auto& d : *details) got.push_back(d.id);
  EXPECT_EQ(got, ids);

  std::vector<std::string> asked;
  auto log = server().requests();
  ASSERT_EQ(log.size(), 3U);
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::size_t target = log[i].path.size() + 1 + log[i].query.size();
    EXPECT_LE(target, kMaxDetailsRequestTarget);
    // As full as fits: the next id (four digits and a comma) would not.
    if (i + 1 < log.size()) {
      EXPECT_GT(target + 7, kMaxDetailsRequestTarget);
    }
    ASSERT_EQ(log[i].query_pairs.back().first, "ids");
    asked.push_back(log[i].query_pairs.back().second);
  }
  EXPECT_EQ(fmt::format("{}", fmt::join(asked, ",")), fmt::format("{}", fmt::join(ids, ",")));
}

TEST(SplitExerciseIds, GroupsAsLargeAsFitInOrder) {
  const std::vector<std::uint32_t> ids = {1, 22, 333, 4};
  struct Case {
    std::size_t empty_target;
    std::size_t max_target;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      // 1, then 22 with a comma (%2C) ... : 10 + 1 + 5 + 6 + 4 = 26 in all.
      {10, 26, {4}},
      {10, 25, {3, 1}},
      {10, 17, {2, 2}},
      {10, 16, {2, 1, 1}},
      {10, 13, {1, 1, 1, 1}},
      // An id that fits nowhere still goes, alone.
      {10, 12, {1, 1, 1, 1}},
      {10, 5, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_target);
    std::vector<std::size_t> sizes;
    const std::uint32_t* next = ids.data();
    for (auto group : detail::split_exercise_ids(ids, c.empty_target, c.max_target)) {
      EXPECT_EQ(group.data(), next);
      next += group.size();
      sizes.push_back(group.size());
    }
    EXPECT_EQ(sizes, c.sizes);
  }
  // No ids: one request, with an empty "ids".
  const auto none = detail::split_exercise_ids({}, 10, 20);
  ASSERT_EQ(none.size(), 1U);
  EXPECT_TRUE(none[0].empty());
}

TEST_F(CourseQueriesTest, OldSubmissionDownloadIsLoggedBeforeItsRequest) {
  testing::LogCapture capture;
  std::string bytes;
  StringWriter writer(bytes);
  ASSERT_TRUE(logged_in_client().download_old_submission(500, writer));
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].target, "velk_skelvo_client::client");
  EXPECT_EQ(lines[0].message, "downloading old submission 500");
  EXPECT_EQ(lines[1].message, "GET " + base() + "/api/v8/core/submissions/500/download");
}

TEST_F(CourseQueriesTest, FailedDownloadWritesNothing) {
  std::string bytes;
  StringWriter writer(bytes);
  auto r = logged_in_client().download_exercise(999999, writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::HttpError);
  EXPECT_EQ(r.error().status(), 404);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(CourseQueriesTest, RepliesThatAreNotTheRecordNameTheirPlace) {
  SkelvoClient c = logged_in_client();
  struct Case {
    std::string fault;
    std::function<std::optional<SkelvoClientError>()> run;
    std::string chain;
  };
  const std::string frame = "Failed to deserialize response from " + base();
  const Case cases[] = {
      {R"({"path":"/api/v8/org.json","body":"[{\"name\":\"n\"}]"})",
       [&] { return failure(c.get_organizations()); },
       frame + "/api/v8/org.json as JSON: [0]: missing field `information` at line 1 column 13"},
      {R"({"path":"/api/v8/core/courses/101","body":"{\"course\":{\"unlockables\":[],\"exercises\":[{\"id\":1}]}}"})",
       [&] { return failure(c.get_course_details(101)); },
       frame + "/api/v8/core/courses/101 as JSON: course.exercises[0]: missing field `name` at "
               "line 1 column 49"},
      {R"({"path":"/api/v8/core/exercises/details","body":"{\"exercises\":null}"})",
       [&] {
         const std::uint32_t ids[] = {1};
         return failure(c.get_exercises_details(ids));
       },
       frame + "/api/v8/core/exercises/details as JSON: exercises: invalid type: null, expected a "
               "sequence at line 1 column 17"},
      {R"({"path":"/api/v8/exercises/1002/users/current/submissions","body":"[{\"created_at\":\"2024-02-30T00:00:00Z\"}]"})",
       [&] { return failure(c.get_exercise_submissions(1002)); },
       frame + "/api/v8/exercises/1002/users/current/submissions as JSON: [0].created_at: input "
               "is out of range at line 1 column 37"},
  };
  for (const auto& q : cases) {
    server().add_fault(q.fault);
    auto error = q.run();
    ASSERT_TRUE(error) << q.fault;
    EXPECT_EQ(error->kind(), SkelvoClientError::Kind::HttpJsonResponse);
    EXPECT_EQ(error_chain(*error), q.chain);
  }
}

}  // namespace
}  // namespace velk
