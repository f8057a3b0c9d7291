#include "client/skelvo_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <thread>

#include "client_test_support.h"
#include "decode/buffered_value.h"
#include "support/log_capture.h"
#include "support/must.h"

namespace velk {
namespace {

using client_test::FakeServerTest;
using client_test::Org;
using client_test::parse_url;

class SkelvoClientTest : public FakeServerTest {
 protected:
  static Url api(const SkelvoClient& c, const std::string& path) {
    auto url = c.join_url(path);
    if (!url) throw std::runtime_error(url.error().message());
    return *url;
  }
  std::string org_url() const { return base() + "/api/v8/org.json"; }
};

TEST_F(SkelvoClientTest, RootGetsATrailingSlashAndItsPathNeverReachesApiPaths) {
  struct Case {
    std::string suffix;
    std::string stored;
  };
  const Case cases[] = {
      {"", "/"}, {"/", "/"}, {"/base", "/base/"}, {"/base/", "/base/"}, {"/a/b", "/a/b/"}};
  for (const auto& c : cases) {
    SkelvoClient client = client_test::FakeServerTest::client(c.suffix);
    EXPECT_EQ(client.root_url().as_str(), base() + c.stored);
    auto orgs = client.get_json<std::vector<Org>>(api(client, "/api/v8/org.json"));
    ASSERT_TRUE(orgs) << error_chain(orgs.error());
    EXPECT_EQ(orgs->size(), 2U);
  }
  for (const auto& r : server().requests()) EXPECT_EQ(r.path, "/api/v8/org.json");
}

TEST_F(SkelvoClientTest, QueryHoldsTheClientPairsFirstThenTheRequestsOwn) {
  struct Case {
    std::string name;
    std::string version;
    std::string url;  // relative to the server
    std::vector<QueryPair> extra;
    std::string query;
  };
  const Case cases[] = {
      {"velkterm", "1.1.2", "/api/v8/org.json", {}, "client=velkterm&client_version=1.1.2"},
      {"velk term",
       "1.1.2/\xC3\xA4*",
       "/api/v8/org.json",
       {},
       "client=velk+term&client_version=1.1.2%2F%C3%A4*"},
      // A URL with a query of its own (as the server hands out) keeps it in front.
      {"velkterm",
       "1.1.2",
       "/api/v8/org.json?page=2&x=a%20b",
       {},
       "page=2&x=a%20b&client=velkterm&client_version=1.1.2"},
      {"velkterm",
       "1.1.2",
       "/api/v8/core/exercises/details",
       {{"ids", "1,2,3"}},
       "client=velkterm&client_version=1.1.2&ids=1%2C2%2C3"},
      {"velkterm",
       "1.1.2",
       "/api/v8/core/exercises/details",
       {{"ids", ""}},
       "client=velkterm&client_version=1.1.2&ids="},
  };
  for (const auto& c : cases) {
    server().clear_requests();
    SkelvoClient client = SkelvoClient::client_new(parse_url(base()), c.name, c.version);
    auto reply = client.get_json<BufferedValue>(parse_url(base() + c.url), c.extra);
    ASSERT_TRUE(reply) << error_chain(reply.error());
    auto log = server().requests();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].query, c.query);
  }
}

TEST_F(SkelvoClientTest, BearerTokenOnlyWhenHeld) {
  auto anonymous = client().get_json<std::vector<Org>>(parse_url(org_url()));
  ASSERT_TRUE(anonymous);
  auto with_token = logged_in_client().get_json<std::vector<Org>>(parse_url(org_url()));
  ASSERT_TRUE(with_token);
  auto log = server().requests();
  ASSERT_EQ(log.size(), 2U);
  EXPECT_EQ(log[0].header("authorization"), std::nullopt);
  EXPECT_EQ(log[0].header("accept"), "*/*");
  EXPECT_EQ(log[1].header("authorization"), "Bearer student-preset-token");
  EXPECT_EQ(log[1].header("accept"), "*/*");
}

TEST_F(SkelvoClientTest, LogLineShowsMethodAndUrlWithoutQueryOrUserInfo) {
  testing::LogCapture capture;
  SkelvoClient client = SkelvoClient::client_new(
      parse_url("http://student:hunter2@127.0.0.1:" + std::to_string(server().port())), "velkterm",
      "1.1.2");
  // The user information goes out as Basic authorisation, which this
  // server refuses: the error's message does not show it either.
  auto orgs = client.get_json<std::vector<Org>>(api(client, "/api/v8/org.json"));
  ASSERT_FALSE(orgs);
  EXPECT_EQ(orgs.error().message(), "HTTP error 401 Unauthorized for " + org_url() +
                                        ": The access token is invalid. Obsolete client: false");
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].target, "velk_skelvo_client::client::api_v8");
  EXPECT_EQ(lines[0].message, "GET " + org_url());
  EXPECT_EQ(client.root_url().as_str(),
            "http://student:hunter2@127.0.0.1:" + std::to_string(server().port()) + "/");
  auto log = server().requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0].header("authorization"), "Basic c3R1ZGVudDpodW50ZXIy");
}

TEST_F(SkelvoClientTest, ErrorMessagesComeFromTheServersErrorBody) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string error;
    bool obsolete;
  };
  const Case cases[] = {
      {400, R"({"error":"Bad thing"})", "application/json", "Bad thing", false},
      {422, R"({"errors":["too short","too long"]})", "application/json", "too short,too long",
       false},
      {422, R"({"error":"Invalid","errors":["a","b"]})", "application/json", "Invalid, a,b", false},
      {422, R"({"error":"Invalid","errors":[]})", "application/json", "Invalid, ", false},
      {500, R"({})", "application/json", "", false},
      {403, R"({"error":"Please update","obsolete_client":true})", "application/json",
       "Please update", true},
      // Bodies that are no error body give the status text.
      {404, R"({"error":"x","detail":"y"})", "application/json", "404 Not Found", false},
      {403, R"({"error":"x","obsolete_client":null})", "application/json", "403 Forbidden", false},
      {404, "<html><body>Not Found</body></html>", "text/html", "404 Not Found", false},
      {500, "", "application/json", "500 Internal Server Error", false},
      {503, R"({"error":"x"} and more)", "application/json", "503 Service Unavailable", false},
      {599, R"({"error":"odd"})", "application/json", "odd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server().add_fault(
        fmt::format(R"({{"path":"/api/v8/org.json","status":{},"body":{},"content_type":"{}"}})",
                    c.status, client_test::json_string(c.body), c.content_type));
    auto r = client().get_json<std::vector<Org>>(parse_url(org_url()));
    ASSERT_FALSE(r);
    const SkelvoClientError& e = r.error();
    EXPECT_EQ(e.kind(), SkelvoClientError::Kind::HttpError);
    EXPECT_EQ(e.status(), c.status);
    EXPECT_EQ(e.text(), c.error);
    EXPECT_EQ(e.obsolete_client(), c.obsolete);
    EXPECT_EQ(e.message(), fmt::format("HTTP error {} for {}: {}. Obsolete client: {}",
                                       status_text(static_cast<std::uint16_t>(c.status)), org_url(),
                                       c.error, c.obsolete));
    EXPECT_EQ(e.source(), nullptr);
  }
}

TEST_F(SkelvoClientTest, ReplyThatIsNotTheRecordFailsWithItsPlace) {
  struct Case {
    std::string fault;
    std::string chain;
  };
  const std::string frame = "Failed to deserialize response from " + org_url() + " as JSON: ";
  const Case cases[] = {
      {R"({"path":"/api/v8/org.json","status":204,"body":""})",
       frame + "EOF while parsing a value at line 1 column 0"},
      {R"({"path":"/api/v8/org.json","body":"[{\"name\":\"A\",\"slug\":5}]"})",
       frame + "[0].slug: invalid type: integer `5`, expected a string at line 1 column 21"},
      {R"({"path":"/api/v8/org.json","body":"{\"name\":\"A\"}"})",
       frame + "invalid type: map, expected a sequence at line 1 column 0"},
      {R"({"path":"/api/v8/org.json","malformed":true})", ""},
  };
  for (const auto& c : cases) {
    server().add_fault(c.fault);
    auto r = client().get_json<std::vector<Org>>(parse_url(org_url()));
    ASSERT_FALSE(r) << c.fault;
    EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::HttpJsonResponse);
    ASSERT_TRUE(r.error().url());
    EXPECT_EQ(r.error().url()->as_str(), org_url());
    if (!c.chain.empty()) {
      EXPECT_EQ(error_chain(r.error()), c.chain);
    }
  }
}

TEST_F(SkelvoClientTest, NoListenerGivesConnectionError) {
  const std::string url =
      "http://127.0.0.1:" + std::to_string(client_test::closed_port()) + "/api/v8/org.json";
  SkelvoClient client = SkelvoClient::client_new(parse_url(url), "velkterm", "1.1.2");
  auto r = client.get_json<std::vector<Org>>(parse_url(url));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::ConnectionError);
  EXPECT_EQ(r.error().message(), "Connection error trying to GET " + url);
  ASSERT_NE(r.error().http_client_error(), nullptr);
  EXPECT_EQ(r.error().http_client_error()->kind(), HttpClientError::Kind::Connect);
}

TEST_F(SkelvoClientTest, ServerThatStallsGivesConnectionErrorAfterTheStallLimit) {
  // The reply comes far later than the stall limit, even on a loaded machine.
  server().add_fault(R"({"path":"/api/v8/org.json","delay_ms":8000})");
  HttpConfig config;
  config.stall_timeout = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  auto r = client("/", config).get_json<std::vector<Org>>(parse_url(org_url()));
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::ConnectionError);
  ASSERT_NE(r.error().http_client_error(), nullptr);
  EXPECT_EQ(r.error().http_client_error()->kind(), HttpClientError::Kind::Timeout);
}

TEST_F(SkelvoClientTest, BodyCutShortIsAReadOrWriteFailure) {
  server().add_fault(R"({"path":"/api/v8/org.json","truncate_after":10})");
  auto json = client().get_json<std::vector<Org>>(parse_url(org_url()));
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().kind(), SkelvoClientError::Kind::HttpReadResponse);
  EXPECT_EQ(json.error().message(), "Failed to read response");

  server().add_fault(R"({"path":"/api/v8/core/exercises/1002/download","truncate_after":100})");
  SkelvoClient client = logged_in_client();
  std::string bytes;
  StringWriter writer(bytes);
  auto download =
      client.download_to_writer(api(client, "/api/v8/core/exercises/1002/download"), writer);
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error().kind(), SkelvoClientError::Kind::HttpWriteResponse);
  EXPECT_EQ(download.error().message(), "Failed to write response");
  EXPECT_EQ(bytes.size(), 100U);  // what came stays with the caller
}

TEST_F(SkelvoClientTest, DownloadStreamsTheBodyAndWritesNothingOnAnErrorStatus) {
  SkelvoClient client = logged_in_client();
  std::string bytes;
  StringWriter writer(bytes);
  ASSERT_TRUE(
      client.download_to_writer(api(client, "/api/v8/core/exercises/1002/download"), writer));
  EXPECT_TRUE(bytes.starts_with("PK"));
  EXPECT_GT(bytes.size(), 200U);

  std::string nothing;
  StringWriter empty(nothing);
  const Url missing = api(client, "/api/v8/core/exercises/999999/download");
  auto r = client.download_to_writer(missing, empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SkelvoClientError::Kind::HttpError);
  EXPECT_EQ(r.error().status(), 404);
  EXPECT_TRUE(nothing.empty());

  server().add_fault(
      R"({"path":"/api/v8/core/exercises/1002/download","status":404,"body":"{\"error\":\"gone\"}"})");
  r = client.download_to_writer(api(client, "/api/v8/core/exercises/1002/download"), empty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "HTTP error 404 Not Found for " + base() +
                "/api/v8/core/exercises/1002/download: gone. Obsolete client: false");
  EXPECT_TRUE(nothing.empty());
}

TEST_F(SkelvoClientTest, ArchivesAboveTheClientsLimitAreRefusedUnread) {
  using Fetch =
      std::function<std::expected<void, SkelvoClientError>(const SkelvoClient&, ByteWriter&)>;
  struct Case {
    const char* what;
    Fetch fetch;
  };
  const Case cases[] = {
      {"exercise",
       [](const SkelvoClient& c, ByteWriter& w) { return c.download_exercise(1002, w); }},
      {"old submission",
       [](const SkelvoClient& c, ByteWriter& w) { return c.download_old_submission(500, w); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whole;
    StringWriter probe(whole);
    ASSERT_TRUE(c.fetch(logged_in_client(), probe));
    ASSERT_GT(whole.size(), 1U);

    std::string fits;
    StringWriter fits_writer(fits);
    auto at_limit = c.fetch(logged_in_client(ReplyLimits{whole.size()}), fits_writer);
    ASSERT_TRUE(at_limit) << error_chain(at_limit.error());
    EXPECT_EQ(fits, whole);

    // The server announces the size: nothing is read or written.
    std::string over;
    StringWriter over_writer(over);
    auto refused = c.fetch(logged_in_client(ReplyLimits{whole.size() - 1}), over_writer);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), SkelvoClientError::Kind::HttpWriteResponse);
    EXPECT_EQ(error_chain(refused.error()),
              fmt::format("Failed to write response: the response body is larger than {} bytes",
                          whole.size() - 1));
    ASSERT_NE(refused.error().http_client_error(), nullptr);
    EXPECT_EQ(refused.error().http_client_error()->kind(), HttpClientError::Kind::BodyTooLarge);
    EXPECT_TRUE(over.empty());
  }
}

// A reply without a Content-Length (sent in chunks) is counted as it comes
// and cut off at the limit, whatever it would have grown to.
TEST(ArchiveLimit, AReplyOfUnannouncedSizeIsCutAtTheLimit) {
  httplib::Server http;
  http.Get("/api/v8/core/exercises/1/download", [](const httplib::Request&,
                                                   httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [](std::size_t, httplib::DataSink& sink) {
      const std::string chunk(4096, 'x');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&http] { http.listen_after_bind(); });

  SkelvoClient client =
      SkelvoClient::client_new(parse_url("http://127.0.0.1:" + std::to_string(port)), "velkterm",
                               "1.1.2", {}, ReplyLimits{10000});
  client.set_token(LoginToken{"t", TokenType::from_text("bearer"), {}, {}, {}});
  std::string bytes;
  StringWriter writer(bytes);
  auto r = client.download_exercise(1, writer);
  http.stop();
  serving.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()),
            "Failed to write response: the response body is larger than 10000 bytes");
  EXPECT_LE(bytes.size(), 10000U);
}

TEST_F(SkelvoClientTest, WriterThatFailsEndsTheDownload) {
  class FailingWriter final : public ByteWriter {
   public:
    std::expected<void, IoError> write(std::string_view) override {
      return std::unexpected(IoError::from_errno(ENOSPC));
    }
  } writer;
  SkelvoClient client = logged_in_client();
  auto r = client.download_to_writer(api(client, "/api/v8/core/exercises/1002/download"), writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(error_chain(r.error()),
            "Failed to write response: failed to write the response body: No space left on device "
            "(os error 28)");
}

TEST_F(SkelvoClientTest, TokenWithControlCharactersIsNeverSent) {
  const std::vector<std::string> bad_tokens = {"abc\r\nX-Injected: 1", "abc\n", "a\tb",
                                               std::string("a\0b", 3), "a\x7f", "a\x01"};
  for (const std::string& bad : bad_tokens) {
    SkelvoClient client = FakeServerTest::client();
    client.set_token(LoginToken{bad, TokenType::from_text("bearer"), {}, {}, {}});
    auto r = client.get_json<std::vector<Org>>(parse_url(org_url()));
    ASSERT_FALSE(r);
    EXPECT_EQ(error_chain(r.error()),
              "Connection error trying to GET " + org_url() +
                  ": the value of header Authorization holds a control character");
  }
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(SkelvoClientTest, SetTokenWithCopiesAroundStopsTheProgram) {
  EXPECT_DEATH(
      {
        SkelvoClient a = client();
        SkelvoClient b = a;
        a.set_token(LoginToken{"t", {}, {}, {}, {}});
      },
      "called when multiple clones exist");
  // Once the copy is gone, the token may be set.
  SkelvoClient a = client();
  { SkelvoClient b = a; }
  a.set_token(LoginToken{"t", {}, {}, {}, {}});
  EXPECT_EQ(a.token()->access_token, "t");
}

TEST_F(SkelvoClientTest, CopiesDownloadOnSeveralThreadsAtOnce) {
  SkelvoClient client = logged_in_client();
  std::string expected;
  StringWriter w(expected);
  ASSERT_TRUE(client.download_to_writer(api(client, "/api/v8/core/exercises/1003/download"), w));
  const Url url = api(client, "/api/v8/core/exercises/1003/download");

  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([copy = client, &url, &expected, &good, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string bytes;
        StringWriter writer(bytes);
        if (copy.download_to_writer(url, writer) && bytes == expected)
          ++good[static_cast<std::size_t>(t)];
        auto orgs =
            copy.get_json<std::vector<Org>>(velk::testing::must(copy.join_url("/api/v8/org.json")));
        if (!orgs || orgs->size() != 2) --good[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int g : good) EXPECT_EQ(g, kEach);
}

}  // namespace
}  // namespace velk
