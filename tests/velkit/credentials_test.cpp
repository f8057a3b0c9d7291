/*
 * Tests how a login token is stored in a per-client settings file: saving, loading, lenient
 * reading, deleting files that do not decode, removal, and a failed save. The fixture works out
 * the expected location under the test directory's "config" folder, so each test checks exactly
 * where the code under test puts the file. Most tests save or write raw content, load it back, and
 * then compare the token, the file's bytes, its permission bits and any log lines.
 */
#include "velkit/credentials.h"

#include <gtest/gtest.h>

#include "decode/json.h"
#include "support/log_capture.h"
#include "velkit/facade_test_env.h"

namespace velk {
namespace {

using testing::LogCapture;
using testing::mode_of;
using testing::must;
using testing::must_fail;
using testing::read_all;
namespace fs = std::filesystem;

class CredentialsTest : public testing::FacadeTest {
 protected:
  // For client "velkterm" the expected settings directory is "config/velk-velkterm" under the test
  // directory. NoFileMeansNoLogin checks `credentials_path` against the path derived from it.
  fs::path settings_dir() const { return dir / "config" / "velk-velkterm"; }
  fs::path path() const { return settings_dir() / "credentials.json"; }

  void write_file(std::string_view content) const {
    // The directory is made first so a file can be placed before any save has created it.
    fs::create_directories(settings_dir());
    dir.write(fs::relative(path(), dir.path()), content);
  }

  static LoginToken token(std::string access) {
    LoginToken t;
    t.access_token = std::move(access);
    // "Bearer" is given in capitals but is written back as "bearer", so the token type is
    // case-normalised when it is serialised.
    t.token_type = TokenType::from_text("Bearer");
    return t;
  }
};

TEST_F(CredentialsTest, NoFileMeansNoLogin) {
  EXPECT_EQ(must(credentials_path("velkterm")), path());
  LogCapture capture;
  EXPECT_FALSE(must(load_credentials("velkterm")).has_value());
  // A missing file is not an error: loading gives an empty optional, logs nothing and does not
  // create the settings directory.
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_FALSE(fs::exists(settings_dir()));
}

TEST_F(CredentialsTest, SaveWritesTheTokenForTheOwnerOnlyAndLoadReadsItBack) {
  // The quote and newline in the access token exercise escaping, and the golden file fixes the
  // exact bytes that are written.
  LoginToken saved = token("tok-\"1\"\n");
  // This is the largest u64, which checks that expires_in survives at the top of its range.
  saved.expires_in = 18446744073709551615u;
  saved.refresh_token = "ref";
  // An empty scope in the middle must round-trip; it is written as two adjacent blanks.
  saved.scope = std::vector<std::string>{"public", "", "write"};
  must(save_credentials("velkterm", saved));
  EXPECT_EQ(read_all(path()), golden("credentials.json"));
  // The file is readable by its owner only, and its directory is owner-only too.
  EXPECT_EQ(mode_of(path()), 0600u);
  EXPECT_EQ(mode_of(settings_dir()), 0700u);

  auto loaded = must(load_credentials("velkterm"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->path(), path());
  EXPECT_EQ(credentials_token(*loaded), saved);
}

TEST_F(CredentialsTest, SavingOverAnOpenFileNarrowsItAndReplacesItAll) {
  // 300 bytes is longer than the new content, so a save that overwrote without truncating would
  // leave trailing 'x's behind.
  write_file(std::string(300, 'x'));
  // The file starts group- and world-readable, and the save must narrow it to 0600.
  fs::permissions(path(), fs::perms(0644));
  must(save_credentials("velkterm", token("short")));
  EXPECT_EQ(read_all(path()), R"({"access_token":"short","token_type":"bearer"})");
  EXPECT_EQ(mode_of(path()), 0600u);
}

TEST_F(CredentialsTest, TheFileIsReadLeniently) {
  const struct {
    std::string name;
    std::string content;
    std::string written;  // the token written back
  } cases[] = {
      {"minimal", R"({"access_token":"a","token_type":"bearer"})",
       R"({"access_token":"a","token_type":"bearer"})"},
      {"nulls",
       R"({"access_token":"a","token_type":"bearer","expires_in":null,"refresh_token":null,"scope":null})",
       R"({"access_token":"a","token_type":"bearer"})"},
      {"any layout and order, extra keys",
       "{\n  \"extra\": {\"n\": [1, null]},\n  \"token_type\" : \"MAC\",\n  \"access_token\": "
       "\"a\"\n}",
       R"({"access_token":"a","token_type":"mac"})"},
      {"other kind in capitals", R"({"access_token":"a","token_type":"Custom"})",
       R"({"access_token":"a","token_type":"custom"})"},
      {"lower-cased by the Unicode rules", R"({"access_token":"a","token_type":"ÄBÇ İ"})",
       R"({"access_token":"a","token_type":"äbç i̇"})"},
      {"one scope", R"({"access_token":"a","token_type":"bearer","scope":"public"})",
       R"({"access_token":"a","token_type":"bearer","scope":"public"})"},
      {"empty scope", R"({"access_token":"a","token_type":"bearer","scope":""})",
       R"({"access_token":"a","token_type":"bearer","scope":""})"},
      {"text after the object", R"({"access_token":"a","token_type":"bearer"} not json)",
       R"({"access_token":"a","token_type":"bearer"})"},
  };
  // Loading never rewrites the file: its bytes stay unchanged, while to_json shows the normalised
  // token with nulls dropped, keys in fixed order, the type lower-cased and text after the object
  // ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.content);
    auto loaded = must(load_credentials("velkterm"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(to_json(loaded->token()), c.written);
    EXPECT_EQ(read_all(path()), c.content);
  }
}

// The scope text is split at each single space, so two blanks give an empty element in between:
// "public  write" becomes "public", "", "write". A tab is not a separator.
TEST_F(CredentialsTest, ScopesSplitAtEveryBlank) {
  const struct {
    std::string scope;  // as JSON text
    std::vector<std::string> scopes;
  } cases[] = {
      {"public write", {"public", "write"}},
      {"public  write", {"public", "", "write"}},
      {"", {""}},
      {" ", {"", ""}},
      {"a\\tb", {"a\tb"}},  // only the blank separates
  };
  for (const auto& c : cases) {
    auto t = decode_json<LoginToken>(R"({"access_token":"a","token_type":"bearer","scope":")" +
                                     c.scope + "\"}");
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->scope, c.scopes) << c.scope;
  }
  // An empty list is written as the empty text, which reads back as one empty scope.
  LoginToken empty = token("a");
  empty.scope = std::vector<std::string>{};
  // An empty list is serialised as "", which decodes as {""}, so an empty scope list does not
  // round-trip to itself.
  EXPECT_EQ(to_json(empty), R"({"access_token":"a","token_type":"bearer","scope":""})");
}

// For every undecodable file, loading fails with DeserializeCredentials, the message names the
// path and the decoder error, two log lines are emitted, the file is deleted, and a second load
// sees no login.
TEST_F(CredentialsTest, AFileThatDoesNotDecodeIsDeleted) {
  const struct {
    std::string name;
    std::string content;
    std::string error;
  } cases[] = {
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"key twice", R"({"access_token":"a","access_token":"b","token_type":"bearer"})",
       "duplicate field `access_token` at line 1 column 34"},
      {"no access token", R"({"token_type":"bearer"})",
       "missing field `access_token` at line 1 column 23"},
      {"expiry as text", R"({"access_token":"a","token_type":"bearer","expires_in":"3600"})",
       "expires_in: invalid type: string \"...\", expected u64 at line 1 column 61"},
      {"negative expiry", R"({"access_token":"a","token_type":"bearer","expires_in":-1})",
       "expires_in: invalid value: integer `-1`, expected u64 at line 1 column 57"},
      {"fractional expiry", R"({"access_token":"a","token_type":"bearer","expires_in":1.5})",
       "expires_in: invalid type: floating point `1.5`, expected u64 at line 1 column 58"},
      {"not an object", R"(["a"])",
       "invalid type: sequence, expected struct LoginToken at line 1 column 0"},
      // A text found in the wrong place may be the token: it is not shown.
      {"the token alone", R"("secret-token")",
       "invalid type: string \"...\", expected struct LoginToken at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.content);
    LogCapture capture;
    auto error = must_fail(load_credentials("velkterm"));
    EXPECT_EQ(error.kind(), FacadeError::Kind::DeserializeCredentials);
    EXPECT_EQ(error_chain(error), "Failed to deserialize credentials file at " + path().string() +
                                      ". The file has been removed, please try again: " + c.error);
    std::vector<std::string> logged;
    // Only lines from the credentials target are compared, so log output from other components
    // does not disturb the check.
    for (const auto& line : capture.lines()) {
      if (line.target == "velkit::config::credentials") logged.push_back(line.message);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"Loading credentials from " + path().string(),
                                                "Failed to deserialize credentials.json due to \"" +
                                                    c.error + "\", deleting"}));
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_FALSE(must(load_credentials("velkterm")).has_value());
  }
}

// The copy still refers to the same path after the first removal deletes the file, so the second
// removal fails at the lock step.
TEST_F(CredentialsTest, RemoveDeletesTheFileOnce) {
  must(save_credentials("velkterm", token("a")));
  auto stored = must(load_credentials("velkterm"));
  ASSERT_TRUE(stored);
  StoredCredentials copy = *stored;
  must(remove_credentials(std::move(*stored)));
  EXPECT_FALSE(fs::exists(path()));
  auto error = must_fail(remove_credentials(std::move(copy)));
  EXPECT_EQ(error_chain(error), "Failed to lock " + path().string() + ": not a file or directory");
}

TEST_F(CredentialsTest, AFailedSaveLeavesNoTokenBehind) {
  // The settings directory cannot be made: a plain file is in its place.
  fs::create_directories(dir / "config");
  // A plain file sits where the settings directory should be, so creating the directory fails with
  // EEXIST (os error 17) before any token is written.
  dir.write("config/velk-velkterm", "");
  auto error = must_fail(save_credentials("velkterm", token("a")));
  EXPECT_EQ(error_chain(error), "Failed to create directory at " + settings_dir().string() +
                                    ": File exists (os error 17)");
}

}  // namespace
}  // namespace velk
