/*
 * Tests the login flow of the facade against one shared fake course server.
 * create_client_with_credentials builds a client and loads any credentials file kept for the
 * client name "velkterm". login_with_password gives the client a token, and save_credentials
 * writes it. The order the tests rely on is: make a client, log in, save, then make a new client
 * that picks the token up. Each test captures the log to check which messages appear under which
 * target, and that no token or password ever shows up in them.
 */
#include "velkit/login.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "decode/buffered_value.h"
#include "support/fake_course_server.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/must.h"
#include "velkit/facade_test_env.h"

namespace velk {
namespace {

using testing::FakeCourseServer;
using testing::LogCapture;
using testing::mode_of;
using testing::must;
using testing::must_fail;
using testing::read_all;
namespace fs = std::filesystem;

// A listing that needs a login, so its request shows which Authorization header the client sends.
constexpr std::string_view kCoursesPath = "/api/v8/core/org/velk-demo/courses";

// One fake server for the suite; each test has its own settings directory.
class FacadeLoginTest : public testing::FacadeTest {
 protected:
  // The server starts once for the whole suite. SetUp clears its request log and faults so that no
  // test sees another test's traffic.
  static void SetUpTestSuite() { server_ = std::make_unique<FakeCourseServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    server().clear_requests();
    server().clear_faults();
  }

  static FakeCourseServer& server() { return *server_; }
  static Url root() { return velk::testing::must(Url::parse(server().base_url() + "/")); }

  // This is inside the folder VELKIT_CONFIG_DIR points at. The tests check that the library reads
  // from and writes to exactly this path for the client name "velkterm".
  fs::path settings_dir() const { return dir / "config" / "velk-velkterm"; }
  fs::path path() const { return settings_dir() / "credentials.json"; }

  // Puts a credentials file in place the way the library would. The path is given relative to the
  // temp dir because that is how TempDir::write takes it.
  void write_file(std::string_view content) const {
    fs::create_directories(settings_dir());
    dir.write(fs::relative(path(), dir.path()), content);
  }

  /// The client as the command-line client makes it before every command.
  static std::pair<SkelvoClient, std::optional<StoredCredentials>> make_client() {
    return must(create_client_with_credentials(root(), "velkterm", "1.1.2"));
  }

  /// Asks for a list that needs a login; the error chain when it fails.
  static std::optional<std::string> ask_courses(const SkelvoClient& client) {
    auto reply = client.get_json<BufferedValue>(
        velk::testing::must(client.join_url(std::string(kCoursesPath))));
    if (reply) return std::nullopt;
    return error_chain(reply.error());
  }

  // Gives the header of the newest request, or nullopt when the server has had no requests since
  // the last clear.
  static std::optional<std::string> last_authorization() {
    auto log = server().requests();
    if (log.empty()) return std::nullopt;
    return log.back().header("authorization");
  }

  /// Fails the test for every captured line that holds the text.
  static void expect_not_logged(const LogCapture& capture, std::string_view text) {
    for (const auto& line : capture.lines()) {
      EXPECT_EQ(line.message.find(text), std::string::npos) << line.target << ": " << line.message;
    }
  }

  static std::vector<std::string> messages_of(const LogCapture& capture, std::string_view target) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines()) {
      if (line.target == target) out.push_back(line.message);
    }
    return out;
  }

 private:
  static inline std::unique_ptr<FakeCourseServer> server_;
};

TEST_F(FacadeLoginTest, AStoredLoginIsPickedUpByTheNextClient) {
  LogCapture capture;
  // With no credentials file, the client has no stored login and no token, and the credentials
  // target logs nothing.
  auto [fresh, none] = make_client();
  EXPECT_FALSE(none);
  EXPECT_FALSE(fresh.token());
  EXPECT_TRUE(messages_of(capture, "velkit::config::credentials").empty());

  LoginToken token = must(login_with_password(fresh, "velkterm", "student", "password"));
  EXPECT_EQ(fresh.token(), token);
  EXPECT_EQ(messages_of(capture, "velkit"), std::vector<std::string>{"logging in with password"});
  // Logging in alone writes nothing.
  EXPECT_FALSE(fs::exists(settings_dir()));

  // Only access_token, token_type and scope are written. The file gets mode 0600 and its folder
  // 0700, so both are owner-only.
  must(save_credentials("velkterm", token));
  EXPECT_EQ(read_all(path()), R"({"access_token":")" + token.access_token +
                                  R"(","token_type":"bearer","scope":"public"})");
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(mode_of(settings_dir()), 0700u);

  // Clearing the log here lets the check below show that making the second client sent no request
  // at all.
  server().clear_requests();
  auto [client, stored] = make_client();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->path(), path());
  EXPECT_EQ(stored->token(), token);
  EXPECT_EQ(client.token(), token);
  // Making the client asks the server nothing; its first request carries the token.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_EQ(ask_courses(client), std::nullopt);
  EXPECT_EQ(last_authorization(), "Bearer " + token.access_token);
  EXPECT_EQ(messages_of(capture, "velkit::config::credentials"),
            std::vector<std::string>{"Loading credentials from " + path().string()});

  // The token is checked against every captured line from the start, not just the credentials
  // target.
  expect_not_logged(capture, token.access_token);
}

// A stored token is used as it is: its expiry is not looked at, and a token
// the server no longer knows is refused there, without being shown.
TEST_F(FacadeLoginTest, AStaleStoredTokenIsSentUnchangedAndNeverShown) {
  const std::string stale = "stale-4f1c9a";
  // A capitalised token type and a one-second expiry are loaded exactly as written, and neither is
  // checked against the clock.
  write_file(R"({"access_token":")" + stale + R"(","token_type":"Bearer","expires_in":1})");
  LogCapture capture;
  auto [client, stored] = make_client();
  ASSERT_TRUE(stored);
  ASSERT_TRUE(client.token());
  EXPECT_EQ(client.token()->access_token, stale);
  EXPECT_EQ(client.token()->expires_in, 1u);

  auto failed = client.get_json<BufferedValue>(
      velk::testing::must(client.join_url(std::string(kCoursesPath))));
  ASSERT_FALSE(failed);
  EXPECT_EQ(last_authorization(), "Bearer " + stale);
  EXPECT_EQ(error_chain(failed.error()),
            "HTTP error 401 Unauthorized for " + server().base_url() + std::string(kCoursesPath) +
                ": The access token is invalid. Obsolete client: false");
  // Even the debug form of the 401 error leaves the stale token out.
  EXPECT_EQ(failed.error().debug().find(stale), std::string::npos);
  expect_not_logged(capture, stale);
}

// The server answers both a wrong password and an unknown user with the same invalid_grant reply.
// Both cases therefore expect the same chain and debug text, and neither tells which of the two
// was wrong.
TEST_F(FacadeLoginTest, RefusedLogins) {
  const std::string invalid_grant =
      "The provided authorization grant is invalid, expired, revoked, does not match the "
      "redirection URI used in the authorization request, or was issued to another client.";
  const struct {
    std::string name;
    std::string user;
    std::string password;
    std::string chain;
    std::string debug;
  } cases[] = {
      {"wrong password", "student", "not-the-password-7",
       "OAuth2 password exchange error: Server returned error response",
       "SkelvoClient(Token(ServerResponse { error: \"invalid_grant\", error_description: Some(\"" +
           invalid_grant + "\"), error_uri: None }))"},
      {"unknown user", "nobody-3", "not-the-password-7",
       "OAuth2 password exchange error: Server returned error response",
       "SkelvoClient(Token(ServerResponse { error: \"invalid_grant\", error_description: Some(\"" +
           invalid_grant + "\"), error_uri: None }))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    auto [client, stored] = make_client();
    // Each case gets a fresh client and log capture. The failure is a Token error inside the
    // client error, and it leaves the client without a token and writes no file.
    auto error = must_fail(login_with_password(client, "velkterm", c.user, c.password));
    EXPECT_EQ(error.kind(), FacadeError::Kind::SkelvoClient);
    ASSERT_NE(error.skelvo_client_error(), nullptr);
    EXPECT_EQ(error.skelvo_client_error()->kind(), SkelvoClientError::Kind::Token);
    EXPECT_EQ(error_chain(error), c.chain);
    EXPECT_EQ(error.debug(), c.debug);
    EXPECT_FALSE(client.token());
    EXPECT_FALSE(fs::exists(path()));
    expect_not_logged(capture, c.password);

    // A refused login leaves the client as it was: the next try may succeed.
    must(login_with_password(client, "velkterm", "student", "password"));
    EXPECT_TRUE(client.token());
  }
}

TEST_F(FacadeLoginTest, LoggingInAgainOnAStoredLoginAsksNothing) {
  // A token saved in advance means the new client starts out authenticated.
  must(save_credentials("velkterm",
                        LoginToken{"stored-token", TokenType::from_text("bearer"), {}, {}, {}}));
  auto [client, stored] = make_client();
  ASSERT_TRUE(stored);
  // The client refuses the login itself: the server log stays empty and the stored token stays in
  // place.
  auto error = must_fail(login_with_password(client, "velkterm", "student", "password"));
  EXPECT_EQ(error.kind(), FacadeError::Kind::SkelvoClient);
  EXPECT_EQ(error_chain(error), "Already authenticated");
  EXPECT_EQ(error.debug(), "SkelvoClient(AlreadyAuthenticated)");
  EXPECT_TRUE(server().requests().empty());
  EXPECT_EQ(client.token()->access_token, "stored-token");
}

TEST_F(FacadeLoginTest, ADamagedFileEndsTheCommandAndIsGoneForTheNext) {
  // The token stands where the expiry should: the messages must not show it.
  const std::string secret = "tok-77e1b0";
  write_file(R"({"access_token":")" + secret + R"(","token_type":"bearer","expires_in":")" +
             secret + "\"}");
  // The parser reason shows "..." where the string value stood, which keeps the secret out of the
  // chain and the log.
  const std::string reason =
      "expires_in: invalid type: string \"...\", expected u64 at line 1 column 76";
  LogCapture capture;
  // The load fails before any request is sent. The file is deleted on the way out, so the client
  // made next sees no stored login.
  auto error = must_fail(create_client_with_credentials(root(), "velkterm", "1.1.2"));
  EXPECT_EQ(error.kind(), FacadeError::Kind::DeserializeCredentials);
  EXPECT_EQ(error_chain(error), "Failed to deserialize credentials file at " + path().string() +
                                    ". The file has been removed, please try again: " + reason);
  EXPECT_EQ(error.debug().find(secret), std::string::npos);
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_EQ(messages_of(capture, "velkit::config::credentials"),
            (std::vector<std::string>{
                "Loading credentials from " + path().string(),
                "Failed to deserialize credentials.json due to \"" + reason + "\", deleting"}));
  expect_not_logged(capture, secret);
  EXPECT_TRUE(server().requests().empty());

  auto [client, stored] = make_client();
  EXPECT_FALSE(stored);
  EXPECT_FALSE(client.token());
}

// Run in a child that gives up root, which would ignore the directory's mode.
TEST_F(FacadeLoginTest, ADamagedFileThatCannotBeDeletedStays) {
  constexpr int kCannotDropRoot = 10;
  write_file("{");
  // The child may reach the file and lock it, but not delete it.
  fs::permissions(path(), fs::perms(0666));
  fs::permissions(settings_dir(), fs::perms(0555));
  for (const fs::path& p : {dir.path(), dir / "config"})
    fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);

  testing::ForkedChild child([&](const testing::ChildChannel&) {
    // A child running as root drops to an unprivileged group and user first. If that fails, it
    // returns kCannotDropRoot, which no count of failures can equal: at most three checks can
    // fail.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    LogCapture capture;
    auto made = create_client_with_credentials(root(), "velkterm", "1.1.2");
    int failures = 0;
    // Failures go to stderr and are counted into the exit code, which the parent reads through
    // wait.
    auto check = [&failures](bool ok, const std::string& what) {
      if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        ++failures;
      }
    };
    check(!made, "the load succeeded");
    if (made) return failures;
    const std::string chain = error_chain(made.error());
    check(made.error().kind() == FacadeError::Kind::FileError, "kind");
    check(chain ==
              "Failed to remove file at " + path().string() + ": Permission denied (os error 13)",
          "chain: " + chain);
    check(messages_of(capture, "velkit::config::credentials") ==
              std::vector<std::string>{
                  "Loading credentials from " + path().string(),
                  "Failed to deserialize credentials.json due to \"EOF while parsing an object at "
                  "line 1 column 1\", deleting"},
          "log lines");
    return failures;
  });
  const int code = child.wait();
  // The folder's write bit comes back before GTEST_SKIP or any check can end the test.
  fs::permissions(settings_dir(), fs::perms(0755));
  if (code == kCannotDropRoot) GTEST_SKIP() << "cannot switch to an unprivileged user";
  EXPECT_EQ(code, 0);
  // The damaged file is still there, unchanged.
  EXPECT_EQ(read_all(path()), "{");
}

}  // namespace
}  // namespace velk
