// Redirects, the token's reach across addresses, and request bodies: the
// HTTP client as the service client drives it.

#include "client/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "client/skelvo_client.h"
#include "client_test_support.h"
#include "decode/buffered_value.h"
#include "support/must.h"
#include "support/required_program.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace velk {
namespace {

using client_test::FakeServerTest;
using client_test::Org;
using client_test::parse_url;

class HttpTest : public FakeServerTest {
 protected:
  static std::string client_query() { return "client=velkterm&client_version=1.1.2"; }

  /// Faults that send /hop/1 to /hop/2 ... and /hop/{n} to `last`.
  static void chain_redirects(int n, const std::string& last, int status = 302) {
    for (int i = 1; i <= n; ++i) {
      std::string to = i == n ? last : base() + "/hop/" + std::to_string(i + 1);
      server().add_fault(
          fmt::format(R"({{"path":"/hop/{}","status":{},"body":"","headers":{{"Location":{}}}}})",
                      i, status, client_test::json_string(to)));
    }
  }
};

TEST_F(HttpTest, FollowsTenRedirectsButNotEleven) {
  const std::string target = base() + "/api/v8/org.json?" + client_query();
  chain_redirects(10, target);
  auto ten = client().get_json<std::vector<Org>>(parse_url(base() + "/hop/1"));
  ASSERT_TRUE(ten) << error_chain(ten.error());
  EXPECT_EQ(ten->size(), 2U);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 11U);
  EXPECT_EQ(log.back().path, "/api/v8/org.json");

  server().clear_requests();
  chain_redirects(11, target);
  auto eleven = client().get_json<std::vector<Org>>(parse_url(base() + "/hop/1"));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind(), SkelvoClientError::Kind::ConnectionError);
  EXPECT_EQ(eleven.error().message(), "Connection error trying to GET " + base() + "/hop/1");
  ASSERT_NE(eleven.error().http_client_error(), nullptr);
  EXPECT_EQ(eleven.error().http_client_error()->kind(), HttpClientError::Kind::TooManyRedirects);
  EXPECT_EQ(server().requests().size(), 11U);  // the eleventh redirect is not followed
}

TEST_F(HttpTest, RedirectsLeadOnlyToHttpAndHttps) {
  for (std::string to : {"ftp://127.0.0.1/x", "file:///etc/passwd"}) {
    chain_redirects(1, to);
    auto r = client().get_json<BufferedValue>(parse_url(base() + "/hop/1"));
    ASSERT_FALSE(r) << to;
    EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::ConnectionError);
    EXPECT_EQ(r.error().http_client_error()->kind(), HttpClientError::Kind::UnsupportedScheme)
        << to;
  }
}

TEST_F(HttpTest, ErrorStatusAfterRedirectsIsTheFinalOneAndNamesWhereItCameFrom) {
  // The query and fragment of the last address are the server's choice and
  // may carry a signature: the message shows neither.
  chain_redirects(2, base() + "/api/v8/core/courses/101?" + client_query() + "&sig=s3cr3t#f");
  auto r = client().get_json<BufferedValue>(parse_url(base() + "/hop/1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "HTTP error 401 Unauthorized for " + base() +
                "/api/v8/core/courses/101: Authentication required. Obsolete client: false");
  ASSERT_TRUE(r.error().url());
  EXPECT_EQ(r.error().url()->as_str(), base() + "/api/v8/core/courses/101");
}

TEST_F(HttpTest, TokenFollowsRedirectsOnlyWithinTheService) {
  velk::testing::FakeCourseServer other;
  SkelvoClient client = logged_in_client();

  // Within the service: the course needs the token and gets it.
  chain_redirects(1, base() + "/api/v8/core/courses/101?" + client_query());
  auto same = client.get_json<BufferedValue>(parse_url(base() + "/hop/1"));
  ASSERT_TRUE(same) << error_chain(same.error());
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[1].header("authorization"), "Bearer student-preset-token");

  // To another address (another port of the same host): no token.
  server().clear_requests();
  chain_redirects(1, other.base_url() + "/api/v8/org.json?" + client_query());
  auto elsewhere = client.get_json<std::vector<Org>>(parse_url(base() + "/hop/1"));
  ASSERT_TRUE(elsewhere) << error_chain(elsewhere.error());
  auto other_log = other.requests();
  ASSERT_EQ(other_log.size(), 1U);
  EXPECT_EQ(other_log[0].header("authorization"), std::nullopt);
}

TEST_F(HttpTest, UrlOfAnotherServerGetsNoTokenAndTheRefusalSaysSo) {
  velk::testing::FakeCourseServer other;
  SkelvoClient client = logged_in_client();
  const std::string url = other.base_url() + "/api/v8/core/courses/101";
  auto r = client.get_json<BufferedValue>(parse_url(url));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "HTTP error 401 Unauthorized for " + url +
                ": Authentication required (the login token was withheld from " + other.base_url() +
                ", which is not the course server at " + base() + "). Obsolete client: false");
  auto log = other.requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].header("authorization"), std::nullopt);
  EXPECT_EQ(log[0].query, client_query());

  // Without a token nothing was withheld, and the message says nothing of it.
  auto anonymous = FakeServerTest::client().get_json<BufferedValue>(parse_url(url));
  ASSERT_FALSE(anonymous);
  EXPECT_EQ(anonymous.error().text(), "Authentication required");
}

TEST_F(HttpTest, ARedirectThatEndsInARefusalElsewhereSaysTheTokenWasWithheld) {
  velk::testing::FakeCourseServer other;
  SkelvoClient client = logged_in_client();
  const std::string path = "/api/v8/core/exercises/1002/download";
  server().add_fault(
      fmt::format(R"({{"path":"{}","status":302,"body":"","headers":{{"Location":{}}}}})", path,
                  client_test::json_string(other.base_url() + path + "?" + client_query())));
  std::string bytes;
  StringWriter writer(bytes);
  auto r = client.download_exercise(1002, writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::HttpError);
  EXPECT_EQ(r.error().message(),
            "HTTP error 401 Unauthorized for " + other.base_url() + path +
                ": Authentication required (the login token was withheld from " + other.base_url() +
                ", which is not the course server at " + base() + "). Obsolete client: false");
  EXPECT_TRUE(bytes.empty());
  auto log = other.requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].header("authorization"), std::nullopt);
}

TEST_F(HttpTest, MultipartPartsGoInOrderWithTheFileUntyped) {
  SkelvoClient client = logged_in_client();
  // Large enough that a client waiting for "100 Continue" would stall.
  std::string archive = "PK\x05\x06" + std::string(200000, '\0');
  MultipartForm form;
  form.file("submission[file]", "submission.zip", archive)
      .text("paste", "1")
      .text("message_for_paste", "help me, please")
      .text("error_msg_locale", "fin");
  const Url url = velk::testing::must(client.join_url("/api/v8/core/exercises/1002/submissions"));
  HttpRequest request = client.build_request(HttpMethod::Post, url);
  request.multipart(std::move(form));
  auto reply = client.send_for_json<BufferedValue>(std::move(request));
  ASSERT_TRUE(reply) << error_chain(reply.error());

  auto log = server().requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].query, client_query());
  EXPECT_EQ(log[0].header("authorization"), "Bearer student-preset-token");
  EXPECT_TRUE(log[0].header("content-type")->starts_with("multipart/form-data; boundary="));
  EXPECT_EQ(log[0].header("expect"), std::nullopt);
  ASSERT_TRUE(log[0].parts);
  const auto& parts = *log[0].parts;
  ASSERT_EQ(parts.size(), 4U);
  EXPECT_EQ(parts[0].name, "submission[file]");
  EXPECT_EQ(parts[0].filename, "submission.zip");
  EXPECT_EQ(parts[0].content_type, "");
  EXPECT_EQ(parts[0].size, archive.size());
  const std::pair<std::string, std::string> texts[] = {
      {"paste", "1"}, {"message_for_paste", "help me, please"}, {"error_msg_locale", "fin"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i + 1].name, texts[i].first);
    EXPECT_EQ(parts[i + 1].filename, "");
    EXPECT_EQ(parts[i + 1].value, texts[i].second);
  }
}

TEST(HttpTls, CertificateThatIsNotTrustedIsRefused) {
  VELK_REQUIRE_PROGRAM("openssl");
  velk::testing::TempDir dir;
  const auto key = dir / "key.pem";
  const auto cert = dir / "cert.pem";
  ProcessSpec openssl("openssl");
  openssl.args({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                "subjectAltName=IP:127.0.0.1", "-keyout", key.string(), "-out", cert.string()});
  openssl.stdout_mode = Stdio::Null;
  openssl.stderr_mode = Stdio::Null;
  auto child = ChildProcess::spawn(openssl, false);
  ASSERT_TRUE(child) << error_chain(child.error().error);
  auto status = child->wait();
  ASSERT_TRUE(status && status->success());

  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/api/v8/org.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  // Bound and listening already: the accept loop may start late.
  std::thread serving([&tls] { tls.listen_after_bind(); });

  const std::string root = "https://127.0.0.1:" + std::to_string(port);
  SkelvoClient client = SkelvoClient::client_new(parse_url(root), "velkterm", "1.1.2");
  auto r = client.get_json<BufferedValue>(velk::testing::must(client.join_url("/api/v8/org.json")));
  tls.stop();
  serving.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Connection error trying to GET " + root + "/api/v8/org.json");
  ASSERT_NE(r.error().http_client_error(), nullptr);
  EXPECT_EQ(r.error().http_client_error()->kind(), HttpClientError::Kind::Tls)
      << error_chain(r.error());
  EXPECT_EQ(r.error().http_client_error()->message(),
            "SSL certificate problem: self-signed certificate");
}

TEST_F(HttpTest, PostWithoutBodySendsAnEmptyOne) {
  auto http = HttpClient::create();
  auto response = http->request(HttpMethod::Post, parse_url(base() + "/api/v8/org.json"))
                      .query("client", "velkterm")
                      .query("client_version", "1.1.2")
                      .send();
  ASSERT_TRUE(response) << response.error().message();
  auto log = server().requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body_size, 0U);
}

}  // namespace
}  // namespace velk
