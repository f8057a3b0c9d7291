#include <gtest/gtest.h>

#include "client/skelvo_client.h"
#include "client_test_support.h"
#include "progress_recorder.h"

namespace velk {
namespace {

using client_test::FakeServerTest;
using client_test::parse_url;
using client_test::Update;
using std::chrono::milliseconds;

constexpr std::string_view kStatusPath = "/api/v8/core/submissions/*";

class WaitForSubmissionTest : public FakeServerTest {
 protected:
  /// Posts a submission of the exercise; its status URL walks through the
  /// exercise's assessment script.
  Url post(std::uint32_t exercise) {
    auto reply = logged_in_client().post_submission(exercise, "PK", std::nullopt, std::nullopt,
                                                    std::nullopt);
    if (!reply) throw std::runtime_error(error_chain(reply.error()));
    server().clear_requests();
    return parse_url(reply->submission_url);
  }

  /// Replaces the bodies of the next status replies, one each, in order.
  static void script(std::initializer_list<std::string_view> bodies) {
    std::string faults = "[";
    for (auto body : bodies) {
      if (faults.size() > 1) faults += ",";
      faults += R"({"path":")" + std::string(kStatusPath) + R"(","method":"GET","body":)" +
                client_test::json_string(body) + "}";
    }
    server().add_fault(faults + "]");
  }

  std::expected<SubmissionFinished, SkelvoClientError> wait(const SkelvoClient& c, Url url) {
    return c.wait_for_submission(std::move(url), [this](milliseconds d) { sleeps_.push_back(d); });
  }

  client_test::ProgressRecorder progress_;
  std::vector<milliseconds> sleeps_;
};

std::string processing(std::string_view state) {
  return R"({"status":"processing","sandbox_status":")" + std::string(state) + R"("})";
}

TEST_F(WaitForSubmissionTest, ProcessingStatesThenFinished) {
  const Url url = post(1002);
  script({processing("created"), processing("created"), processing("sending_to_sandbox"),
          processing("processing_on_sandbox")});
  auto finished = wait(logged_in_client(), url);
  ASSERT_TRUE(finished) << error_chain(finished.error());
  EXPECT_EQ(finished->status, SubmissionStatus::Ok);
  EXPECT_EQ(finished->all_tests_passed, true);
  EXPECT_EQ(finished->points, (std::vector<std::string>{"1.1", "1.2"}));
  EXPECT_EQ(finished->solution_url, base() + "/exercises/1002/solution");
  ASSERT_TRUE(finished->test_cases);
  EXPECT_EQ(finished->test_cases->size(), 2U);

  EXPECT_EQ(progress_.updates(),
            (std::vector<Update>{{"Waiting for submission", std::nullopt, 0.0, false},
                                 {"Created on sandbox", std::nullopt, 0.25, false},
                                 {"Sending to sandbox", std::nullopt, 0.5, false},
                                 {"Processing on sandbox", std::nullopt, 0.75, false},
                                 {"Submission finished processing!", std::nullopt, 1.0, true}}));
  // Four polls are followed by a pause, the fifth is not.
  EXPECT_EQ(sleeps_, std::vector<milliseconds>(4, milliseconds(1000)));
  auto log = server().requests();
  ASSERT_EQ(log.size(), 5U);
  for (const auto& r : log) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, url.path());
    EXPECT_EQ(r.query, "client=velkterm&client_version=1.1.2");
    EXPECT_EQ(r.header("authorization"), "Bearer student-preset-token");
  }
}

TEST_F(WaitForSubmissionTest, FailedAssessmentIsAFinishedRecordToo) {
  auto finished = wait(logged_in_client(), post(1003));
  ASSERT_TRUE(finished) << error_chain(finished.error());
  EXPECT_EQ(finished->status, SubmissionStatus::Fail);
  EXPECT_EQ(finished->all_tests_passed, false);
  EXPECT_EQ(finished->points, std::vector<std::string>{"2.1"});
  ASSERT_TRUE(finished->test_cases);
  ASSERT_EQ(finished->test_cases->size(), 2U);
  EXPECT_EQ(
      (*finished->test_cases)[1],
      (TestCase{"TestSumList: test_numbers", false, "0 != 6\nThe sum of [1, 2, 3] should be 6.",
                std::vector<std::string>{"AssertionError: 0 != 6"}, std::nullopt}));
  EXPECT_EQ(progress_.messages(),
            (std::vector<std::string>{"Waiting for submission", "Created on sandbox",
                                      "Submission finished processing!"}));
  EXPECT_EQ(sleeps_.size(), 1U);
}

TEST_F(WaitForSubmissionTest, HiddenStatusEndsWithTheFixedRecord) {
  auto hidden = wait(logged_in_client(), post(2001));
  ASSERT_TRUE(hidden) << error_chain(hidden.error());
  SubmissionFinished expected;
  expected.api_version = 8;
  expected.all_tests_passed = true;
  expected.login = "0";
  expected.course = "0";
  expected.exercise_name = "string";
  expected.status = SubmissionStatus::Hidden;
  expected.submitted_at = "string";
  expected.test_cases =
      std::vector<TestCase>{{"Hidden Exam Test: hidden_test", true,
                             "Exam exercise sent to server successfully, you can now continue.",
                             std::nullopt, std::nullopt}};
  EXPECT_EQ(*hidden, expected);
  EXPECT_EQ(hidden->user_id, 0U);
  EXPECT_EQ(hidden->submission_url, "");
  EXPECT_TRUE(hidden->points.empty() && hidden->missing_review_points.empty());
  // No sandbox step, whatever the reply's sandbox state.
  EXPECT_EQ(progress_.updates(),
            (std::vector<Update>{
                {"Waiting for submission", std::nullopt, 0.0, false},
                {"Submission status hidden, stopping waiting.", std::nullopt, 1.0, true}}));
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_EQ(server().requests().size(), 1U);
}

TEST_F(WaitForSubmissionTest, EveryChangeOfStateIsReportedPastTheStepCount) {
  const Url url = post(1002);
  // "ok" with a sandbox state is still processing; a state given as an
  // object reads like its name.
  script({processing("processing_on_sandbox"),
          R"({"status":{"ok":null},"sandbox_status":{"created":null}})", processing("created"),
          processing("sending_to_sandbox"), processing("processing_on_sandbox"),
          processing("created")});
  auto finished = wait(logged_in_client(), url);
  ASSERT_TRUE(finished) << error_chain(finished.error());
  EXPECT_EQ(progress_.updates(),
            (std::vector<Update>{{"Waiting for submission", std::nullopt, 0.0, false},
                                 {"Processing on sandbox", std::nullopt, 0.25, false},
                                 {"Created on sandbox", std::nullopt, 0.5, false},
                                 {"Sending to sandbox", std::nullopt, 0.75, false},
                                 {"Processing on sandbox", std::nullopt, 1.0, false},
                                 {"Created on sandbox", std::nullopt, 1.0, false},
                                 {"Submission finished processing!", std::nullopt, 1.0, true}}));
  EXPECT_EQ(sleeps_.size(), 6U);
}

TEST_F(WaitForSubmissionTest, FinishedAtOnceAndWithoutALogin) {
  // An earlier submission's status is finished from the start; the status
  // URL needs no login and is asked without one.
  auto finished = wait(client(), parse_url(base() + "/api/v8/core/submissions/500"));
  ASSERT_TRUE(finished) << error_chain(finished.error());
  EXPECT_EQ(finished->status, SubmissionStatus::Fail);
  EXPECT_EQ(progress_.messages(), (std::vector<std::string>{"Waiting for submission",
                                                            "Submission finished processing!"}));
  EXPECT_TRUE(sleeps_.empty());
  auto log = server().requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].header("authorization"), std::nullopt);
}

TEST_F(WaitForSubmissionTest, FirstFailingPollEndsTheWaitWithTheStageOpen) {
  struct Case {
    std::string fault;  // on the second poll
    std::string chain;
  };
  const Case cases[] = {
      {R"({"status":"ok"})",
       "data did not match any variant of untagged enum SubmissionProcessingStatus"},
      {R"({"status":"ok","sandbox_status":{"created":1}})",
       "data did not match any variant of untagged enum SubmissionProcessingStatus"},
      {R"({"status":"ok","sandbox_status":{}})",
       "data did not match any variant of untagged enum SubmissionProcessingStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const Url url = post(1002);
    sleeps_.clear();
    script({processing("created"), c.fault});
    auto r = wait(logged_in_client(), url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::HttpJsonResponse);
    EXPECT_EQ(error_chain(r.error()),
              "Failed to deserialize response from " + url.as_str() + " as JSON: " + c.chain);
    EXPECT_EQ(sleeps_.size(), 1U);
  }

  const Url url = post(1002);
  server().add_fault(
      R"({"path":"/api/v8/core/submissions/*","status":500,"body":"{\"error\":\"down\"}"})");
  auto down = wait(logged_in_client(), url);
  ASSERT_FALSE(down);
  EXPECT_EQ(error_chain(down.error()), "HTTP error 500 Internal Server Error for " + url.as_str() +
                                           ": down. Obsolete client: false");
  // Nothing retried, nothing finished.
  EXPECT_EQ(server().requests().size(), 1U);
  for (const auto& u : progress_.updates()) EXPECT_FALSE(u.finished) << u;
}

}  // namespace
}  // namespace velk
