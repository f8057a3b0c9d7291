/*
 * Checks how each kind of SkelvoClientError renders: its kind, its own message, the message with
 * its causes as error_chain joins them, and its debug form. Each table row builds its error
 * through a factory lambda. A second test checks that the file and plugin wrappers hand out the
 * wrapped error's cause instead of the wrapped error, while the token wrapper keeps its own text;
 * a third checks status_text.
 */
#include "client/client_error.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/oauth2_password_grant.h"
#include "decode/json.h"
#include "support/must.h"

namespace velk {
namespace {

// A stand-in for the clock error, which nothing of the client produces.
class ClockLike final : public Error {
 public:
  std::string message() const override { return "second time provided was later than self"; }
  // In the table this text shows up nested as SystemTime(SystemTimeError(1s)), so the wrapper's
  // debug form encloses the wrapped one.
  std::string debug() const override { return "SystemTimeError(1s)"; }
};

// Test URLs are unwrapped with must rather than checked, so every case starts from a parsed Url.
Url url(const char* text) { return velk::testing::must(Url::parse(text)); }

DecodeError missing_secret() {
  struct Creds {
    std::string application_id;
    std::string secret;
    static const RecordDesc& describe() {
      static const RecordDesc d("Credentials", {field<&Creds::application_id>("application_id"),
                                                field<&Creds::secret>("secret")});
      return d;
    }
  };
  return decode_json<Creds>(R"({"application_id":"a"})").error();
}

TEST(SkelvoClientError, MessagesCausesAndDebugForms) {
  struct Case {
    std::function<SkelvoClientError()> make;
    SkelvoClientError::Kind kind;
    std::string message;
    std::string chain;  // message and causes, as the program prints them
    std::string debug;
  };
  // Shared by two cases and captured by reference, so it is declared before the table that uses
  // it.
  const IoError refused = IoError::from_errno(ECONNREFUSED);
  const Case cases[] = {
      {[] {
         // The message is "HTTP error", status_text, the URL, the server's text and the obsolete
         // flag; with no cause, message and chain are the same.
         return SkelvoClientError::http_error(url("http://h/api/v8/org.json"), 404, "Not here",
                                              false);
       },
       SkelvoClientError::Kind::HttpError,
       "HTTP error 404 Not Found for http://h/api/v8/org.json: Not here. Obsolete client: false",
       "HTTP error 404 Not Found for http://h/api/v8/org.json: Not here. Obsolete client: false",
       R"(HttpError { url: "http://h/api/v8/org.json", status: 404, error: "Not here", obsolete_client: false })"},
      // An empty message keeps the whole frame; a code without a phrase.
      {[] { return SkelvoClientError::http_error(url("http://h/x"), 599, "", true); },
       SkelvoClientError::Kind::HttpError,
       "HTTP error 599 <unknown status code> for http://h/x: . Obsolete client: true",
       "HTTP error 599 <unknown status code> for http://h/x: . Obsolete client: true",
       R"(HttpError { url: "http://h/x", status: 599, error: "", obsolete_client: true })"},
      // User information never shows.
      {[] {
         // The URL carries user and password, yet message, chain and debug all show only the host
         // and path; the chain adds the connection failure that the message leaves out.
         return SkelvoClientError::connection_error(
             HttpMethod::Post, url("http://me:secret@h/api/v8/core/exercises/1/submissions"),
             HttpClientError(HttpClientError::Kind::Connect, "Failed to connect to h port 80"));
       },
       SkelvoClientError::Kind::ConnectionError,
       "Connection error trying to POST http://h/api/v8/core/exercises/1/submissions",
       "Connection error trying to POST http://h/api/v8/core/exercises/1/submissions: Failed to "
       "connect to h port 80",
       R"(ConnectionError(POST, "http://h/api/v8/core/exercises/1/submissions", HttpClientError { kind: Connect, message: "Failed to connect to h port 80" }))"},
      {[] {
         // The message is fixed; the token error's own text appears only in the chain, where the
         // token error renders it after "Other error: ".
         return SkelvoClientError::token(
             box_error(TokenRequestError::other("Server returned empty response body")));
       },
       SkelvoClientError::Kind::Token, "OAuth2 password exchange error",
       "OAuth2 password exchange error: Other error: Server returned empty response body",
       R"(Token(Other("Server returned empty response body")))"},
      {[] {
         return SkelvoClientError::url_parse("/api/v8/x",
                                             UrlParseError(UrlParseError::Kind::InvalidPort));
       },
       SkelvoClientError::Kind::UrlParse, "Failed to parse as URL: /api/v8/x",
       "Failed to parse as URL: /api/v8/x: invalid port number",
       R"(UrlParse("/api/v8/x", InvalidPort))"},
      {[&refused] {
         // The chain has three levels: the wrapper, the client error's message, and the os error
         // below it.
         return SkelvoClientError::http_write_response(HttpClientError::writer(refused));
       },
       SkelvoClientError::Kind::HttpWriteResponse, "Failed to write response",
       "Failed to write response: failed to write the response body: Connection refused (os error "
       "111)",
       R"(HttpWriteResponse(HttpClientError { kind: Writer, message: "failed to write the response body", source: Os { code: 111, kind: Other, message: "Connection refused" } }))"},
      {[] {
         return SkelvoClientError::http_read_response(HttpClientError(
             HttpClientError::Kind::Receive, "transfer closed with 5 bytes remaining to read"));
       },
       SkelvoClientError::Kind::HttpReadResponse, "Failed to read response",
       "Failed to read response: transfer closed with 5 bytes remaining to read",
       R"(HttpReadResponse(HttpClientError { kind: Receive, message: "transfer closed with 5 bytes remaining to read" }))"},
      {[] {
         // No debug text is given, so this case leaves the debug form unchecked; the chain ends
         // with the decoder's position.
         return SkelvoClientError::http_json_response(
             url("http://h/api/v8/application/velkterm/credentials"), missing_secret());
       },
       SkelvoClientError::Kind::HttpJsonResponse,
       "Failed to deserialize response from http://h/api/v8/application/velkterm/credentials as "
       "JSON",
       "Failed to deserialize response from http://h/api/v8/application/velkterm/credentials as "
       "JSON: "
       "missing field `secret` at line 1 column 22",
       ""},
      {[] { return SkelvoClientError::already_authenticated(); },
       SkelvoClientError::Kind::AlreadyAuthenticated, "Already authenticated",
       "Already authenticated", "AlreadyAuthenticated"},
      {[] { return SkelvoClientError::not_authenticated(); },
       SkelvoClientError::Kind::NotAuthenticated, "Authentication required",
       "Authentication required", "NotAuthenticated"},
      // The transparent four show the wrapped error's message and its cause only.
      {[] { return SkelvoClientError::system_time(box_error(ClockLike())); },
       SkelvoClientError::Kind::SystemTime, "second time provided was later than self",
       "second time provided was later than self", "SystemTime(SystemTimeError(1s))"},
      {[] {
         return SkelvoClientError::plugin(PluginDispatchError::plugin_not_found_in_archive());
       },
       SkelvoClientError::Kind::Plugin, "No matching plugin found in archive.",
       "No matching plugin found in archive.", "Plugin(PluginNotFoundInArchive)"},
      {[&refused] {
         // Neither the plugin nor the framework wrapper adds text of its own: the message is the
         // file error's, and the chain then goes down to the os error.
         return SkelvoClientError::plugin(PluginDispatchError::velk(
             FrameworkError::file_error(FileError::file_read("/e/a.py", refused))));
       },
       // The framework error's own cause follows, never the framework error again.
       SkelvoClientError::Kind::Plugin, "File IO error",
       "File IO error: Failed to read file at /e/a.py: Connection refused (os error 111)", ""},
      {[] {
         // The chain adds the io error after the file error's message, as for the plugin case.
         return SkelvoClientError::file_error(
             FileError::file_open("/no/such", IoError::from_errno(ENOENT)));
       },
       SkelvoClientError::Kind::FileError, "Failed to open file at /no/such",
       "Failed to open file at /no/such: No such file or directory (os error 2)", ""},
      {[] { return SkelvoClientError::walk_dir(WalkError::io("/d", IoError::from_errno(EACCES))); },
       SkelvoClientError::Kind::WalkDir,
       "IO error for operation on /d: Permission denied (os error 13)",
       "IO error for operation on /d: Permission denied (os error 13): Permission denied (os error "
       "13)",
       ""},
  };
  // Every cause's message follows after ": ", even when it repeats text, as the doubled os error
  // of the walk_dir case shows.
  for (const auto& c : cases) {
    SkelvoClientError e = c.make();
    SCOPED_TRACE(c.message);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(error_chain(e), c.chain);
    // An empty debug string means the case does not pin the debug form.
    if (!c.debug.empty()) {
      EXPECT_EQ(e.debug(), c.debug);
    }
  }
}

TEST(SkelvoClientError, TransparentWrappersNeverNameThemselvesAsCause) {
  auto file =
      SkelvoClientError::file_error(FileError::file_open("/x", IoError::from_errno(ENOENT)));
  ASSERT_NE(file.source(), nullptr);
  // The source is the io error inside the file error, not the file error itself, so error_chain
  // never prints the file error's message twice.
  EXPECT_EQ(file.source(), file.wrapped()->source());
  EXPECT_NE(file.source(), file.wrapped());

  auto plugin =
      SkelvoClientError::plugin(PluginDispatchError::plugin_not_found_in_archive());
  // The wrapped plugin error has no cause, so the transparent wrapper has none either.
  EXPECT_EQ(plugin.source(), nullptr);

  // The token request's own text is reached only through the cause.
  auto token = SkelvoClientError::token(
      box_error(TokenRequestError::server_response({"invalid_grant", {}, {}})));
  EXPECT_EQ(token.message(), "OAuth2 password exchange error");
  ASSERT_NE(token.source(), nullptr);
  // The token wrapper is not transparent: its source is the token error itself, whose message
  // differs from the wrapper's.
  EXPECT_EQ(token.source()->message(), "Server returned error response");
  EXPECT_EQ(
      token.source()->debug(),
      R"(ServerResponse { error: "invalid_grant", error_description: None, error_uri: None })");
}

TEST(StatusText, RegisteredPhrasesAndTheRest) {
  // Registered codes get their phrase; any other gets "<unknown status code>", even one inside a
  // known class such as 299.
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(204), "204 No Content");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace velk
