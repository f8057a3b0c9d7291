#include "client/login.h"

#include <gtest/gtest.h>

#include "client/oauth2_password_grant.h"
#include "client/skelvo_client.h"
#include "client_test_support.h"
#include "decode/buffered_value.h"
#include "support/log_capture.h"
#include "support/must.h"

namespace velk {
namespace {

using client_test::FakeServerTest;
using client_test::parse_url;

// Base64 of "velk-demo-app:velk-demo-secret".
constexpr std::string_view kDemoBasic = "Basic dmVsay1kZW1vLWFwcDp2ZWxrLWRlbW8tc2VjcmV0";

class LoginTest : public FakeServerTest {
 protected:
  static std::string token_reply_fault(int status, const std::string& body,
                                       const std::string& content_type) {
    return fmt::format(
        R"({{"path":"/oauth/token","method":"POST","status":{},"body":{},"content_type":{}}})",
        status, client_test::json_string(body),
        content_type == "none" ? "null" : client_test::json_string(content_type));
  }
};

TEST_F(LoginTest, PasswordGrantWithFetchedCredentials) {
  testing::LogCapture capture;
  SkelvoClient client = FakeServerTest::client("/some/base");
  auto token = client.authenticate("velkterm", "student", "password");
  ASSERT_TRUE(token) << error_chain(token.error());
  EXPECT_FALSE(token->access_token.empty());
  EXPECT_EQ(token->token_type.kind(), TokenType::Kind::Bearer);
  EXPECT_EQ(token->scope, std::vector<std::string>{"public"});
  ASSERT_TRUE(client.token());
  EXPECT_EQ(*client.token(), *token);

  auto log = server().requests();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/api/v8/application/velkterm/credentials");
  EXPECT_EQ(log[0].query, "client=velkterm&client_version=1.1.2");
  EXPECT_EQ(log[0].header("authorization"), std::nullopt);

  const auto& t = log[1];
  EXPECT_EQ(t.method, "POST");
  EXPECT_EQ(t.path, "/oauth/token");
  EXPECT_EQ(t.query, "");
  EXPECT_EQ(t.header("accept"), "application/json");
  EXPECT_EQ(t.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(t.header("authorization"), kDemoBasic);
  const std::vector<std::pair<std::string, std::string>> form = {
      {"grant_type", "password"}, {"username", "student"}, {"password", "password"}};
  EXPECT_EQ(t.form, form);
  EXPECT_EQ(t.status, 200U);

  // Later requests carry the new token.
  ASSERT_TRUE(client.get_json<BufferedValue>(
      velk::testing::must(client.join_url("/api/v8/core/org/velk-demo/courses"))));
  EXPECT_EQ(server().requests().back().header("authorization"), "Bearer " + token->access_token);

  // The client's own two lines, besides the request line of the credentials.
  std::vector<std::string> own;
  for (const auto& l : capture.lines()) {
    EXPECT_EQ(l.message.find("password"), std::string::npos) << l.message;
    EXPECT_EQ(l.message.find("secret"), std::string::npos) << l.message;
    EXPECT_EQ(l.message.find(token->access_token), std::string::npos) << l.message;
    if (l.target == "velk_skelvo_client::client") {
      EXPECT_EQ(l.level, LogLevel::Debug);
      own.push_back(l.message);
    }
  }
  EXPECT_EQ(own, (std::vector<std::string>{"authenticating at " + base() + "/oauth/token",
                                           "authenticated"}));
}

TEST_F(LoginTest, ClientIdAndSecretAreFormEncodedBeforeBase64) {
  SkelvoClient client = FakeServerTest::client();
  // id "id:with%colon" and secret "s:e%cret &more" become
  // "id%3Awith%25colon:s%3Ae%25cret+%26more" before Base64.
  auto token = client.authenticate("tricky-client", "ada", "analytical");
  ASSERT_TRUE(token) << error_chain(token.error());
  EXPECT_EQ(server().requests().back().header("authorization"),
            "Basic aWQlM0F3aXRoJTI1Y29sb246cyUzQWUlMjVjcmV0KyUyNm1vcmU=");
}

TEST_F(LoginTest, AlreadyAuthenticatedSendsNothing) {
  SkelvoClient stored = logged_in_client();
  auto r = stored.authenticate("velkterm", "student", "password");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::AlreadyAuthenticated);
  EXPECT_EQ(r.error().message(), "Already authenticated");
  EXPECT_TRUE(server().requests().empty());

  SkelvoClient fresh = client();
  ASSERT_TRUE(fresh.authenticate("velkterm", "student", "password"));
  server().clear_requests();
  auto again = fresh.authenticate("velkterm", "student", "password");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), SkelvoClientError::Kind::AlreadyAuthenticated);
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(LoginTest, RefusedLoginLeavesNoTokenAndMayBeRetried) {
  SkelvoClient client = FakeServerTest::client();
  auto refused = client.authenticate("velkterm", "student", "wrong");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), SkelvoClientError::Kind::Token);
  EXPECT_EQ(error_chain(refused.error()),
            "OAuth2 password exchange error: Server returned error response");
  const auto* cause = dynamic_cast<const TokenRequestError*>(refused.error().source());
  ASSERT_NE(cause, nullptr);
  ASSERT_TRUE(cause->error_reply());
  EXPECT_EQ(cause->error_reply()->error, "invalid_grant");
  EXPECT_FALSE(client.token());
  EXPECT_EQ(server().requests().back().status, 401U);

  ASSERT_TRUE(client.authenticate("velkterm", "student", "password"));
  EXPECT_TRUE(client.token());
}

TEST_F(LoginTest, CredentialsRequestFailuresComeBackUnchanged) {
  SkelvoClient client = FakeServerTest::client();
  auto unknown = client.authenticate("no-such-client", "student", "password");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), SkelvoClientError::Kind::HttpError);
  EXPECT_EQ(unknown.error().status(), 404);

  server().clear_requests();
  server().add_fault(
      R"({"path":"/api/v8/application/velkterm/credentials","body":"{\"application_id\":\"a\"}\n"})");
  auto lacking = client.authenticate("velkterm", "student", "password");
  ASSERT_FALSE(lacking);
  EXPECT_EQ(error_chain(lacking.error()),
            "Failed to deserialize response from " + base() +
                "/api/v8/application/velkterm/credentials as JSON: missing field "
                "`secret` at line 1 column 22");
  EXPECT_EQ(server().requests().size(), 1U);  // no token request
  EXPECT_FALSE(client.token());
}

TEST_F(LoginTest, TokenReplyHandling) {
  const std::string good = R"({"access_token":"fixed","token_type":"bearer","scope":"public"})";
  const std::string frame = "OAuth2 password exchange error: ";
  struct Case {
    std::string fault;
    std::string chain;  // empty: the login succeeds with the access token "fixed"
  };
  const Case cases[] = {
      {token_reply_fault(200, good, "Application/JSON; charset=UTF-8"), ""},
      {token_reply_fault(200, good, "none"), ""},
      {token_reply_fault(200, good, "text/html"),
       frame + "Other error: Unexpected response Content-Type: \"text/html\", should be "
               "`application/json`"},
      {token_reply_fault(200, good, ""),
       frame + "Other error: Unexpected response Content-Type: \"\", should be `application/json`"},
      {token_reply_fault(200, "", "application/json"),
       frame + "Other error: Server returned empty response body"},
      {token_reply_fault(200, "<html>hello</html>", "application/json"),
       frame + "Failed to parse server response: expected value at line 1 column 1"},
      {token_reply_fault(200, R"({"token_type":"bearer"})", "application/json"),
       frame + "Failed to parse server response: missing field `access_token` at line 1 column 23"},
      {token_reply_fault(400, R"({"error":"invalid_request","error_description":"no"})",
                         "application/json"),
       frame + "Server returned error response"},
      {token_reply_fault(500, "<html>oops</html>", "text/html"),
       frame + "Failed to parse server response: expected value at line 1 column 1"},
      {token_reply_fault(503, "", "none"),
       frame + "Other error: Server returned empty error response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    server().add_fault(c.fault);
    SkelvoClient client = FakeServerTest::client();
    auto token = client.authenticate("velkterm", "student", "password");
    if (c.chain.empty()) {
      ASSERT_TRUE(token) << error_chain(token.error());
      EXPECT_EQ(token->access_token, "fixed");
    } else {
      ASSERT_FALSE(token);
      EXPECT_EQ(error_chain(token.error()), c.chain);
      EXPECT_FALSE(client.token());
    }
  }
}

TEST_F(LoginTest, RedirectOfTheTokenRequestIsNotFollowed) {
  for (const auto& [body, chain] : std::vector<std::pair<std::string, std::string>>{
           {"",
            "OAuth2 password exchange error: Other error: Server returned empty error response"},
           {R"({"error":"moved"})",
            "OAuth2 password exchange error: Server returned error response"}}) {
    server().clear_requests();
    server().add_fault(fmt::format(
        R"({{"path":"/oauth/token","status":302,"body":{},"headers":{{"Location":"{}/api/v8/org.json"}}}})",
        client_test::json_string(body), base()));
    SkelvoClient client = FakeServerTest::client();
    auto token = client.authenticate("velkterm", "student", "password");
    ASSERT_FALSE(token);
    EXPECT_EQ(error_chain(token.error()), chain);
    auto log = server().requests();
    ASSERT_EQ(log.size(), 2U);
    EXPECT_EQ(log[1].path, "/oauth/token");
  }
}

TEST_F(LoginTest, StalledTokenRequestFailsAsRequestFailed) {
  // The reply comes far later than the stall limit, even on a loaded machine.
  server().add_fault(R"({"path":"/oauth/token","delay_ms":8000})");
  HttpConfig config;
  config.stall_timeout = std::chrono::seconds(1);
  SkelvoClient client = FakeServerTest::client("/", config);
  auto token = client.authenticate("velkterm", "student", "password");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message(), "OAuth2 password exchange error");
  ASSERT_NE(token.error().source(), nullptr);
  EXPECT_EQ(token.error().source()->message(), "Request failed");
  const auto* http = dynamic_cast<const HttpClientError*>(token.error().source()->source());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->kind(), HttpClientError::Kind::Timeout);
}

TEST_F(LoginTest, StoringTheTokenWithCopiesAroundStopsTheProgramAfterTheRequest) {
  EXPECT_DEATH(
      {
        SkelvoClient a = client();
        SkelvoClient b = a;
        (void)a.authenticate("velkterm", "student", "password");
      },
      "called when multiple clones exist");
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2U);  // made by the dying child
  EXPECT_EQ(log[1].path, "/oauth/token");
}

}  // namespace
}  // namespace velk
