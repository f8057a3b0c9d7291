#include <gtest/gtest.h>

#include <memory>

#include "client/skelvo_client.h"
#include "client_test_support.h"
#include "framework/archive_summary.h"
#include "progress_recorder.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

using client_test::parse_url;
using client_test::Update;
using velk::testing::FakeCourseServer;
using velk::testing::RecordedPart;
using velk::testing::TempDir;

/// A part as the server recorded it: name, file name, content type, size
/// and the text of a text part.
struct Part {
  std::string name;
  std::string filename;
  std::string content_type;
  std::optional<std::string> value;
  friend bool operator==(const Part&, const Part&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Part& p) {
    return os << p.name << "/" << p.filename << "/" << p.content_type << "/"
              << p.value.value_or("<file>");
  }
};

Part file_part() { return {"submission[file]", "submission.zip", "", std::nullopt}; }
Part text_part(std::string name, std::string value) {
  return {std::move(name), "", "", std::move(value)};
}

// One server for the suite, saving each posted archive so that its bytes can
// be looked at; a fresh progress tracker and recorder for each test.
class SubmissionUploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    saved_ = std::make_unique<TempDir>();
    FakeCourseServer::Options options;
    options.extra_args = {"--submission-dir", saved_->path().string()};
    server_ = std::make_unique<FakeCourseServer>(options);
  }
  static void TearDownTestSuite() {
    server_.reset();
    saved_.reset();
  }

  void SetUp() override {
    server_->clear_requests();
    server_->clear_faults();
    restart_progress();
    exercise_dir_ = exercise_.path() / "part01-01_hello";
    exercise_.write("part01-01_hello/src/hello.py", "print('hello')\n");
    exercise_.write("part01-01_hello/test/__init__.py", "");
  }
  void TearDown() override { progress_.reset(); }

  /// A new tracker and recorder (the old one resets the tracker as it goes).
  void restart_progress() {
    progress_.reset();
    progress_ = std::make_unique<client_test::ProgressRecorder>();
  }

  const std::vector<Update>& updates() const { return progress_->updates(); }

  static std::string base() { return server_->base_url(); }
  SkelvoClient client() const {
    SkelvoClient c = SkelvoClient::client_new(parse_url(base()), "velkterm", "1.1.2");
    c.set_token(LoginToken{"student-preset-token", TokenType::from_text("bearer"), {}, {}, {}});
    return c;
  }

  /// The parts of the one request the server saw, checking the request.
  std::vector<Part> sent_parts(std::uint32_t exercise_id) const {
    auto log = server_->requests();
    if (log.size() != 1U) {
      ADD_FAILURE() << log.size() << " requests";
      return {};
    }
    const auto& r = log[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/v8/core/exercises/" + std::to_string(exercise_id) + "/submissions");
    EXPECT_EQ(r.query, "client=velkterm&client_version=1.1.2");
    EXPECT_EQ(r.header("authorization"), "Bearer student-preset-token");
    EXPECT_TRUE(
        r.header("content-type").value_or("").starts_with("multipart/form-data; boundary="));
    std::vector<Part> parts;
    for (const RecordedPart& p : r.parts.value_or(std::vector<RecordedPart>{})) {
      parts.push_back({p.name, p.filename, p.content_type, p.value});
    }
    return parts;
  }

  /// The archive the server saved for the submission at its status URL.
  static std::string saved_archive(const NewSubmission& reply) {
    const std::string id = reply.submission_url.substr(reply.submission_url.rfind('/') + 1);
    return velk::testing::read_all(saved_->path() / (id + ".zip"));
  }

  static inline std::unique_ptr<TempDir> saved_;
  static inline std::unique_ptr<FakeCourseServer> server_;
  TempDir exercise_;
  std::filesystem::path exercise_dir_;
  std::unique_ptr<client_test::ProgressRecorder> progress_;
};

TEST_F(SubmissionUploadTest, SubmissionSendsTheArchiveAndReportsItsStage) {
  auto reply = client().submit_exercise(1002, exercise_dir_, std::nullopt);
  ASSERT_TRUE(reply) << error_chain(reply.error());
  const std::string id = reply->submission_url.substr(reply->submission_url.rfind('/') + 1);
  EXPECT_EQ(*reply, (NewSubmission{base() + "/submissions/" + id, "",
                                   base() + "/api/v8/core/submissions/" + id}));
  EXPECT_EQ(sent_parts(1002), std::vector<Part>{file_part()});

  // The file part is the zip of the exercise, under the directory's name.
  const auto entries = velk::testing::summarize(saved_archive(*reply), ArchiveFormat::Zip);
  const auto hello = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
    return e.path == "part01-01_hello/src/hello.py";
  });
  ASSERT_NE(hello, entries.end());
  EXPECT_EQ(hello->content, "print('hello')\n");
  EXPECT_EQ(server_->requests()[0].parts->at(0).size, saved_archive(*reply).size());

  EXPECT_EQ(updates(),
            (std::vector<Update>{
                {"Compressing submission...", std::nullopt, 0.0, false},
                {"Compressed submission. Posting submission...", std::nullopt, 0.5, false},
                {"Sent submission to server, running at " + reply->show_submission_url,
                 ClientProgressData{ClientProgressData::SubmissionPosted{*reply}}, 1.0, true},
            }));
}

TEST_F(SubmissionUploadTest, LocaleIsTheLastPartAsItsIsoCode) {
  auto reply = client().submit_exercise(1002, exercise_dir_, Language::from_639_3("fin"));
  ASSERT_TRUE(reply) << error_chain(reply.error());
  EXPECT_EQ(sent_parts(1002),
            (std::vector<Part>{file_part(), text_part("error_msg_locale", "fin")}));
}

TEST_F(SubmissionUploadTest, PasteWithAndWithoutItsMessage) {
  struct Case {
    std::optional<std::string> message;
    std::optional<Language> locale;
    std::vector<Part> parts;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {file_part(), text_part("paste", "1")}},
      {std::nullopt,
       Language::from_639_3("eng"),
       {file_part(), text_part("paste", "1"), text_part("error_msg_locale", "eng")}},
      {"Why does it fail?",
       Language::from_639_3("eng"),
       {file_part(), text_part("paste", "1"), text_part("message_for_paste", "Why does it fail?"),
        text_part("error_msg_locale", "eng")}},
      // An empty message is sent as an empty field.
      {"",
       std::nullopt,
       {file_part(), text_part("paste", "1"), text_part("message_for_paste", "")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.value_or("<none>"));
    server_->clear_requests();
    restart_progress();
    auto reply = client().paste_exercise(1002, exercise_dir_, c.message, c.locale);
    ASSERT_TRUE(reply) << error_chain(reply.error());
    EXPECT_TRUE(reply->paste_url.starts_with(base() + "/paste/")) << reply->paste_url;
    EXPECT_EQ(sent_parts(1002), c.parts);
    ASSERT_EQ(updates().size(), 3U);
    EXPECT_EQ(updates()[0].message, "Compressing paste submission...");
    EXPECT_EQ(updates()[1].message, "Compressed paste submission. Posting paste submission...");
    EXPECT_EQ(
        updates()[2],
        (Update{"Paste finished, running at " + reply->paste_url,
                ClientProgressData{ClientProgressData::SubmissionPosted{*reply}}, 1.0, true}));
  }
}

TEST_F(SubmissionUploadTest, PostedFormKeepsItsPartOrder) {
  // The server only checks that the file part starts like a zip.
  auto reply = client().post_submission(1002, "PK fake zip", PasteRequest{"paste note"},
                                        ReviewRequest{"review note"}, Language::from_639_3("swe"));
  ASSERT_TRUE(reply) << error_chain(reply.error());
  EXPECT_EQ(sent_parts(1002),
            (std::vector<Part>{
                file_part(), text_part("paste", "1"), text_part("message_for_paste", "paste note"),
                text_part("request_review", "1"), text_part("message_for_reviewer", "review note"),
                text_part("error_msg_locale", "swe")}));
  EXPECT_EQ(saved_archive(*reply), "PK fake zip");
  server_->clear_requests();
  ASSERT_TRUE(client().post_submission(1002, "PK", std::nullopt, ReviewRequest{}, std::nullopt));
  EXPECT_EQ(sent_parts(1002), (std::vector<Part>{file_part(), text_part("request_review", "1")}));
  // Posting reports no progress of its own.
  EXPECT_TRUE(updates().empty());
}

TEST_F(SubmissionUploadTest, WithoutATokenNothingHappens) {
  SkelvoClient anonymous = SkelvoClient::client_new(parse_url(base()), "velkterm", "1.1.2");
  auto submitted = anonymous.submit_exercise(1002, exercise_dir_, std::nullopt);
  auto pasted = anonymous.paste_exercise(1002, exercise_dir_, "m", std::nullopt);
  for (const auto* r : {&submitted, &pasted}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().kind(), SkelvoClientError::Kind::NotAuthenticated);
    EXPECT_EQ(r->error().message(), "Authentication required");
  }
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(SubmissionUploadTest, DirectoryOfNoPluginFailsWithTheStageLeftOpen) {
  TempDir empty;
  auto r = client().submit_exercise(1002, empty.path(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::Plugin);
  EXPECT_EQ(error_chain(r.error()), "No matching plugin found for " + empty.path().string());
  ASSERT_NE(r.error().plugin_error(), nullptr);
  EXPECT_EQ(r.error().plugin_error()->kind(), PluginDispatchError::Kind::PluginNotFound);
  EXPECT_EQ(updates(),
            (std::vector<Update>{{"Compressing submission...", std::nullopt, 0.0, false}}));
  EXPECT_TRUE(server_->requests().empty());
  // The open stage still counts: finishing it now completes it.
  finish_stage<ClientProgressData>("closed by the caller", std::nullopt);
  EXPECT_EQ(updates().back(), (Update{"closed by the caller", std::nullopt, 1.0, true}));
}

TEST_F(SubmissionUploadTest, RepliesAndRefusalsOfTheServer) {
  struct Case {
    std::uint32_t exercise;
    std::string fault;  // empty: none
    std::string chain;  // empty: a success, whose reply is checked below
  };
  const std::string url = base() + "/api/v8/core/exercises/1002/submissions";
  const std::string frame = "Failed to deserialize response from " + url + " as JSON: ";
  const Case cases[] = {
      {1002, R"({"path":"/api/v8/core/exercises/1002/submissions","body":"[\"s\",\"p\",\"u\"]"})",
       ""},
      {1002, R"({"path":"/api/v8/core/exercises/1002/submissions","body":"[\"s\",\"p\"]"})",
       frame +
           "invalid length 2, expected struct NewSubmission with 3 elements at line 1 column 9"},
      {1002,
       R"({"path":"/api/v8/core/exercises/1002/submissions","body":"{\"show_submission_url\":\"s\",\"submission_url\":\"u\",\"x\":1}"})",
       frame + "missing field `paste_url` at line 1 column 54"},
      {1004, "",
       "HTTP error 403 Forbidden for " + base() +
           "/api/v8/core/exercises/1004/submissions: Exercise is locked. Obsolete client: false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    server_->clear_faults();
    if (!c.fault.empty()) server_->add_fault(c.fault);
    restart_progress();
    auto r = client().submit_exercise(c.exercise, exercise_dir_, std::nullopt);
    if (c.chain.empty()) {
      ASSERT_TRUE(r) << error_chain(r.error());
      EXPECT_EQ(*r, (NewSubmission{"s", "p", "u"}));
      EXPECT_EQ(updates().back().message, "Sent submission to server, running at s");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(error_chain(r.error()), c.chain);
    // Packed and posted, never finished.
    ASSERT_EQ(updates().size(), 2U);
    EXPECT_FALSE(updates()[1].finished);
  }
}

}  // namespace
}  // namespace velk
