#include "client/login_token.h"

#include <gtest/gtest.h>

#include "client/error_response.h"
#include "client/login.h"
#include "decode/json.h"

namespace velk {
namespace {

using Scopes = std::optional<std::vector<std::string>>;

TEST(LoginToken, ReadsTheTokenReply) {
  struct Case {
    const char* json;
    TokenType::Kind kind;
    std::string_view type_text;
    std::optional<std::uint64_t> expires_in;
    std::optional<std::string> refresh;
    Scopes scope;
    const char* written;
  };
  const Case cases[] = {
      {R"({"access_token":"t","token_type":"bearer","scope":"public","created_at":1700000000})",
       TokenType::Kind::Bearer,
       "bearer",
       {},
       {},
       Scopes({"public"}),
       R"({"access_token":"t","token_type":"bearer","scope":"public"})"},
      {R"({"access_token":"t","token_type":"Bearer","expires_in":7200,"refresh_token":"r","scope":"a b"})",
       TokenType::Kind::Bearer, "bearer", 7200, "r", Scopes({"a", "b"}),
       R"({"access_token":"t","token_type":"bearer","expires_in":7200,"refresh_token":"r","scope":"a b"})"},
      {R"({"access_token":"t","token_type":"MAC","expires_in":null,"refresh_token":null,"scope":null})",
       TokenType::Kind::Mac,
       "mac",
       {},
       {},
       {},
       R"({"access_token":"t","token_type":"mac"})"},
      // Any other type is kept lower-cased by the Unicode rules.
      {R"({"access_token":"t","token_type":"Custom\u00C4","scope":"a  b"})",
       TokenType::Kind::Other,
       "custom\xC3\xA4",
       {},
       {},
       Scopes({"a", "", "b"}),
       R"({"access_token":"t","token_type":"customä","scope":"a  b"})"},
      // The empty scope text is one empty scope, and is written back as it was.
      {R"({"access_token":"t","token_type":"bearer","scope":""})",
       TokenType::Kind::Bearer,
       "bearer",
       {},
       {},
       Scopes({""}),
       R"({"access_token":"t","token_type":"bearer","scope":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto token = decode_json<LoginToken>(c.json);
    ASSERT_TRUE(token) << token.error().message();
    EXPECT_EQ(token->access_token, "t");
    EXPECT_EQ(token->token_type.kind(), c.kind);
    EXPECT_EQ(token->token_type.as_str(), c.type_text);
    EXPECT_EQ(token->expires_in, c.expires_in);
    EXPECT_EQ(token->refresh_token, c.refresh);
    EXPECT_EQ(token->scope, c.scope);
    EXPECT_EQ(to_json(*token), c.written);
    auto again = decode_json<LoginToken>(to_json(*token));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *token);
  }
}

TEST(LoginToken, RefusesBrokenReplies) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"token_type":"bearer"})", "missing field `access_token` at line 1 column 23"},
      {R"({"access_token":"t","token_type":"bearer","expires_in":"5"})",
       "expires_in: invalid type: string \"5\", expected u64 at line 1 column 58"},
      {R"({"access_token":"t","token_type":"bearer","expires_in":-1})",
       "expires_in: invalid value: integer `-1`, expected u64 at line 1 column 57"},
      {R"({"access_token":"t","access_token":"u","token_type":"bearer"})",
       "duplicate field `access_token` at line 1 column 34"},
      // Neither the reply nor the stored login has an array form.
      {R"(["t","bearer"])",
       "invalid type: sequence, expected struct LoginToken at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto token = decode_json<LoginToken>(c.json);
    ASSERT_FALSE(token) << c.json;
    EXPECT_EQ(token.error().message(), c.message);
  }
}

TEST(ErrorResponse, MessageAndStrictReading) {
  struct Case {
    const char* body;
    std::optional<std::string> message;  // none: not an error body
    bool obsolete = false;
  };
  const Case cases[] = {
      {R"({"error":"Bad thing"})", "Bad thing"},
      {R"({"errors":["a","b"]})", "a,b"},
      {R"({"error":"Bad","errors":["a","b"]})", "Bad, a,b"},
      {R"({"error":"Bad","errors":[]})", "Bad, "},
      {R"({"error":null,"errors":null,"status":"x"})", ""},
      {R"({})", ""},
      {R"({"error":"Old","obsolete_client":true})", "Old", true},
      {R"(["s","e",["x"]])", "e, x"},
      {R"(["s",null,null,true])", "", true},
      {" {\"error\":\"x\"} \n", "x"},
      // Anything else is no error body.
      {R"({"error":"x","extra":1})", std::nullopt},
      {R"({"error":"x","error":"y"})", std::nullopt},
      {R"({"error":"x","obsolete_client":null})", std::nullopt},
      {R"({"error":"x"} trailing)", std::nullopt},
      {R"(["s","e"])", std::nullopt},
      {R"({"errors":"one"})", std::nullopt},
      {"<html><body>Not Found</body></html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto body = read_error_response(c.body);
    ASSERT_EQ(body.has_value(), c.message.has_value());
    if (!body) continue;
    EXPECT_EQ(body->message(), *c.message);
    EXPECT_EQ(body->obsolete_client, c.obsolete);
  }
}

TEST(Credentials, BothKeysAreRequired) {
  auto ok = decode_json<Credentials>(R"(["id","secret"])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->application_id, "id");
  EXPECT_EQ(ok->secret, "secret");
  auto missing = decode_json<Credentials>("{\"application_id\":\"a\"}\n");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `secret` at line 1 column 22");
  auto short_array = decode_json<Credentials>(R"(["id"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message(),
            "invalid length 1, expected struct Credentials with 2 elements at line 1 column 6");
}

}  // namespace
}  // namespace velk
