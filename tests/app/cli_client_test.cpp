/*
 * Tests CliClient in two modes. In test mode it answers from fixed data, from a marker key in the
 * settings and from two environment variables, and its root points at a port where nothing
 * listens. In real mode it talks over HTTP to a fake course server. The CliClientTest fixture
 * gives each test a temp dir and points the settings and projects directories into it through
 * scoped environment variables, so every settings load and save stays inside that dir.
 * CliClientServerTest adds a running fake server whose base URL becomes the client root; tests
 * inject faults into it and read its request log.
 */
#include "app/cli_client.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/client_settings_keys.h"
#include "app/default_root_url.h"
#include "app/guards.h"
#include "support/fake_course_server.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "velkit/credentials.h"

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

using velk::testing::ScopedEnv;
using velk::testing::TempDir;

// Throws on a bad literal so a typo in a test fails loudly instead of handing an empty optional to
// the client.
Url parse(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) throw std::runtime_error("bad test URL " + text);
  return *url;
}

// Settings and the login file in a temp dir; the client points at `root`.
class CliClientTest : public ::testing::Test {
 protected:
  // Must stay declared before both ScopedEnv members: members are initialised in declaration order
  // and both values are built from dir.path(), and in reverse order the variables are restored
  // before the dir is removed.
  TempDir dir;
  ScopedEnv config_dir{"VELKIT_CONFIG_DIR", (dir.path() / "config").string()};
  ScopedEnv projects_dir{"VELKIT_DEFAULT_PROJECTS_DIR", (dir.path() / "projects").string()};

  // Reads the settings from disk on every call, so a test sees what a client call actually saved
  // rather than an in-memory copy; must() fails the test on an error.
  VelkConfig load_config() {
    return testing::must(
        load_velk_config(kClientName, testing::must(velk_config_location(kClientName))));
  }

  // Nothing listens on port 1: a test-mode answer that reached for the
  // network would fail.
  static CliClient client(bool testmode, const std::string& root = "http://127.0.0.1:1/") {
    // Each call builds a fresh client, so state held by an earlier client never carries over.
    return CliClient(SkelvoClient::client_new(parse(root), std::string(kClientName),
                                              std::string(kClientVersion)),
                     testmode);
  }
};

// The fixed answers ignore their inputs: every slug gives the same two courses, any course id
// gives the same single exercise, and the details for id 7 equal a default CourseDetailsInner.
TEST_F(CliClientTest, TestModeAnswersWithTheFixedData) {
  auto cli = client(true);
  auto organizations = cli.fetch_organizations();
  ASSERT_TRUE(organizations.has_value());
  ASSERT_EQ(organizations->size(), 2U);
  EXPECT_EQ((*organizations)[0],
            (Organization{
                .name = "test organization", .information = "", .slug = "test", .logo_path = ""}));
  EXPECT_EQ((*organizations)[1], (Organization{.name = "imaginary test organization",
                                               .information = "",
                                               .slug = "imag",
                                               .logo_path = ""}));

  for (std::string_view slug : {"test", "imag", "anything else"}) {
    auto courses = cli.fetch_organization_courses(slug);
    ASSERT_TRUE(courses.has_value());
    ASSERT_EQ(courses->size(), 2U);
    EXPECT_EQ((*courses)[0].id, 0U);
    EXPECT_EQ((*courses)[0].name, "test-velk-test-course");
    EXPECT_EQ((*courses)[1].id, 1U);
    EXPECT_EQ((*courses)[1].name, "imaginary-test-course");
  }

  auto exercises = cli.fetch_course_exercises(12345);
  ASSERT_TRUE(exercises.has_value());
  ASSERT_EQ(exercises->size(), 1U);
  EXPECT_EQ((*exercises)[0].name, "Imaginary test exercise");
  EXPECT_TRUE((*exercises)[0].unlocked);
  EXPECT_FALSE((*exercises)[0].disabled);

  auto details = cli.fetch_course_details(7);
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(*details, CourseDetailsInner{});

  // The fixed submission's URL is then passed to wait_for_submission, which comes back finished,
  // all passed, status Ok, with no points, no error and one successful test case.
  auto submission = testmode::submission();
  EXPECT_EQ(submission.show_submission_url, "https://courses.velk.dev/submissions/7400888");
  EXPECT_EQ(submission.submission_url, "https://courses.velk.dev/api/v8/core/submissions/7400888");
  EXPECT_EQ(submission.paste_url, "url");

  auto finished = cli.wait_for_submission(parse(submission.submission_url));
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(finished->all_tests_passed, true);
  EXPECT_EQ(finished->status, SubmissionStatus::Ok);
  EXPECT_TRUE(finished->points.empty());
  EXPECT_EQ(finished->error, std::nullopt);
  ASSERT_TRUE(finished->test_cases.has_value());
  ASSERT_EQ(finished->test_cases->size(), 1U);
  EXPECT_TRUE((*finished->test_cases)[0].successful);
}

// Logged in means the setting under kTestLoginKey holds exactly the marker text; one character
// more or less, or a number, counts as no login at all.
TEST_F(CliClientTest, TestModeLoginStateIsTheMarkerKey) {
  struct Case {
    const char* name;
    std::optional<TomlValue> value;
    bool logged_in;
  };
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"marker", TomlValue(kTestLoginMarker), true},
      {"marker with one more character", TomlValue(std::string(kTestLoginMarker) + "x"), false},
      {"marker without its last character",
       TomlValue(kTestLoginMarker.substr(0, kTestLoginMarker.size() - 1)), false},
      {"a number", TomlValue(14), false},
  };
  auto cli = client(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloaded for each case because insert_setting is never saved, so the previous case's value
    // does not leak into this one.
    VelkConfig config = load_config();
    if (c.value) config.insert_setting(std::string(kTestLoginKey), *c.value);
    auto login = cli.load_login(config);
    EXPECT_EQ(login.has_value(), c.logged_in);
    if (!login) {
      EXPECT_EQ(login.error(), CommandError("No login found"));
    }
    // Both guards must agree with load_login, each rendering its own hint naming the command to
    // run.
    auto guard = require_login(cli, config);
    EXPECT_EQ(guard.has_value(), c.logged_in);
    if (!guard) {
      EXPECT_EQ(guard.error().render(),
                "No login found. Login to use this command with 'velk login'");
    }
    auto logged_out = require_logged_out(cli, config);
    EXPECT_EQ(logged_out.has_value(), !c.logged_in);
    if (!logged_out) {
      EXPECT_EQ(logged_out.error().render(),
                "Already logged in. Please logout first with 'velk logout'");
    }
  }
}

// Login succeeds only when the user and password equal VELK_TESTMODE_USER and
// VELK_TESTMODE_PASSWORD exactly; an unset variable or a one-character difference in either value
// is refused.
TEST_F(CliClientTest, TestModeLoginNeedsTheConfiguredAccount) {
  struct Case {
    const char* name;
    std::optional<std::string> env_user, env_password;
    const char* user;
    const char* password;
    bool succeeds;
  };
  const Case cases[] = {
      {"account not configured", std::nullopt, std::nullopt, "", "", false},
      {"password not configured", "velk-student", std::nullopt, "velk-student", "", false},
      {"wrong user", "velk-student", "secret-words", "velk-studenT", "secret-words", false},
      {"password one character longer", "velk-student", "secret-words", "velk-student",
       "secret-words!", false},
      {"password one character shorter", "velk-student", "secret-words", "velk-student",
       "secret-word", false},
      {"right account", "velk-student", "secret-words", "velk-student", "secret-words", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to a single case, so a variable set for one case is gone before the next.
    ScopedEnv user("VELK_TESTMODE_USER", c.env_user);
    ScopedEnv password("VELK_TESTMODE_PASSWORD", c.env_password);
    auto cli = client(true);
    VelkConfig config = load_config();
    auto sent = cli.send_login(c.user, c.password, config);
    if (!c.succeeds) {
      ASSERT_FALSE(sent.has_value());
      EXPECT_EQ(sent.error(), CommandError("Wrong username or password"));
      // A refused login saves nothing: freshly loaded settings still hold no login.
      EXPECT_FALSE(cli.load_login(load_config()).has_value());
      continue;
    }
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, "Logged in successfully!");
    // Saved at once: the next command's settings pass the guard.
    EXPECT_TRUE(cli.load_login(load_config()).has_value());
  }
}

// Logout in test mode deletes only the marker key and saves; the organization and the update
// timestamp survive the reload.
TEST_F(CliClientTest, TestModeLogoutRemovesOnlyTheMarker) {
  auto cli = client(true);
  VelkConfig config = load_config();
  set_test_login(config);
  set_organization(config, "test");
  // Five seconds after the epoch, stored as the text "5000" in whole milliseconds.
  set_update_last_checked(config, std::chrono::system_clock::time_point(std::chrono::seconds(5)));
  ASSERT_TRUE(save_cli_config(config).has_value());

  ASSERT_TRUE(cli.clear_login(config).has_value());
  VelkConfig saved = load_config();
  EXPECT_EQ(saved.get_setting(kTestLoginKey), nullptr);
  ASSERT_NE(saved.get_setting(kOrganizationKey), nullptr);
  EXPECT_EQ(saved.get_setting(kOrganizationKey)->as_string(), "test");
  ASSERT_NE(saved.get_setting(kUpdateLastCheckedKey), nullptr);
  EXPECT_EQ(saved.get_setting(kUpdateLastCheckedKey)->as_string(), "5000");
}

// The settings location sits under two directories that do not exist, so the save fails; the error
// keeps its own message and carries the underlying cause beneath it.
TEST_F(CliClientTest, TestModeLogoutReportsAFailedSave) {
  auto cli = client(true);
  VelkConfig config = load_config();
  config.location = dir.path() / "missing" / "deeper" / "config.toml";
  auto cleared = cli.clear_login(config);
  ASSERT_FALSE(cleared.has_value());
  EXPECT_EQ(cleared.error().message(),
            "Could not save config after removing test login in test mode");
  EXPECT_FALSE(cleared.error().causes().empty());
}

// The stored value is truncated, not rounded: 1 s + 999999 µs gives "1999", and 1781234567 s + 8
// ms gives "1781234567008".
TEST(UpdateLastChecked, IsWholeMillisecondsSinceTheEpoch) {
  using namespace std::chrono;
  struct Case {
    system_clock::duration since_epoch;
    const char* expected;
  };
  const Case cases[] = {
      {duration_cast<system_clock::duration>(seconds(1) + microseconds(999999)), "1999"},
      {system_clock::duration::zero(), "0"},
      {duration_cast<system_clock::duration>(seconds(1'781'234'567) + milliseconds(8)),
       "1781234567008"},
  };
  for (const auto& c : cases) {
    VelkConfig config;
    set_update_last_checked(config, system_clock::time_point(c.since_epoch));
    const TomlValue* value = config.get_setting(kUpdateLastCheckedKey);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(value->kind(), TomlValue::Kind::String);
    EXPECT_EQ(value->as_string(), c.expected);
  }
}

TEST(RequireOrganization, NeedsATextUnderTheKey) {
  const std::string error =
      "No organization selected. You can select an organization with the `organization` "
      "command.";
  VelkConfig config;
  EXPECT_EQ(require_organization(config).error().render(), error);
  // An integer under the organization key counts as no organization and yields the same message.
  config.insert_setting(std::string(kOrganizationKey), TomlValue(5));
  EXPECT_EQ(require_organization(config).error().render(), error);
  set_organization(config, "hy");
  auto slug = require_organization(config);
  ASSERT_TRUE(slug.has_value());
  EXPECT_EQ(*slug, "hy");
}

// The real operations against the fake course server.
class CliClientServerTest : public CliClientTest {
 protected:
  velk::testing::FakeCourseServer server;

  // Real mode, rooted at the fake server's base URL with a trailing slash.
  CliClient real_client() { return client(false, server.base_url() + "/"); }
};

// Before logging in, load_login and clear_login fail with different texts; a wrong password is
// refused before the right one succeeds.
TEST_F(CliClientServerTest, LoginStoresTheTokenAndLogoutRemovesIt) {
  VelkConfig config = load_config();
  {
    auto cli = real_client();
    EXPECT_EQ(cli.load_login(config).error(),
              CommandError("No login found. You need to be logged in to use this command"));
    EXPECT_EQ(cli.clear_login(config).error(), CommandError("Failed to get credentials"));
    auto wrong = cli.send_login("student", "passwordX", config);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), CommandError("Wrong username or password"));
    auto right = cli.send_login("student", "password", config);
    ASSERT_TRUE(right.has_value()) << right.error().render();
    EXPECT_EQ(*right, "Logged in successfully!");
  }
  // A new client, built after the first was dropped, still finds the login, so the token came from
  // saved credentials and not from the first client's memory.
  auto cli = real_client();
  ASSERT_TRUE(cli.load_login(config).has_value());
  // The stored token reaches the server: a listing needing a login works.
  auto courses = cli.fetch_organization_courses("velk-demo");
  ASSERT_TRUE(courses.has_value()) << courses.error().render();
  ASSERT_FALSE(courses->empty());
  // The first course in the server's listing for this organization.
  EXPECT_EQ((*courses)[0].id, 101U);
  EXPECT_EQ((*courses)[0].name, "python-intro");
  // Only the id and name are kept, though the server sends a title.
  EXPECT_EQ((*courses)[0].title, "");
  EXPECT_EQ((*courses)[0].description, std::nullopt);

  // After logout, loading the credentials succeeds but finds nothing stored.
  ASSERT_TRUE(cli.clear_login(config).has_value());
  auto stored = load_credentials(kClientName);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value());
}

// In test mode a submission returns the fixed record whatever the path or names; paste always
// fails with a plain string error.
TEST_F(CliClientTest, TestModeSubmissionIsFixedAndPasteAlwaysFails) {
  auto cli = client(true);
  auto submitted = cli.send_submission(dir.path(), "course", "ex", std::nullopt);
  ASSERT_TRUE(submitted.has_value());
  EXPECT_EQ(*submitted, testmode::submission());
  auto pasted = cli.send_paste(dir.path(), "course", "ex", "msg\n", std::nullopt);
  ASSERT_FALSE(pasted.has_value());
  EXPECT_EQ(pasted.error(), "Integration test input not yet implemented for paste command");
}

// No course record exists in the projects dir, so both calls fail locally. Paste reports a string
// wrapping the library error, submission an error of kind NoProjectExercise, and the empty request
// log shows no request was made.
TEST_F(CliClientServerTest, PasteOfAnUnrecordedExerciseIsAnUnhandledClientError) {
  std::filesystem::create_directories(dir.path() / "projects");
  auto cli = real_client();
  auto pasted = cli.send_paste(dir.path() / "projects", "course", "ex", "msg\n", std::nullopt);
  ASSERT_FALSE(pasted.has_value());
  EXPECT_EQ(pasted.error(),
            "Received unhandled SkelvoClientError when calling paste command from velk_client: "
            "Exercise in project-config not found");
  auto submitted = cli.send_submission(dir.path() / "projects", "course", "ex", std::nullopt);
  ASSERT_FALSE(submitted.has_value());
  EXPECT_EQ(submitted.error().kind(), FacadeError::Kind::NoProjectExercise);
  // Nothing reached the server.
  EXPECT_TRUE(server.requests().empty());
}

// A 400 from the token endpoint whose error is not a bad password maps to the generic
// unknown-error text, unlike the wrong-password case earlier.
TEST_F(CliClientServerTest, RefusedLoginOtherThanABadPasswordIsUnknown) {
  server.add_fault(R"({"path": "/oauth/token", "status": 400,
      "body": "{\"error\": \"invalid_client\", \"error_description\": \"Client authentication failed.\"}"})");
  VelkConfig config = load_config();
  auto cli = real_client();
  auto sent = cli.send_login("student", "password", config);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), CommandError("Login failed with an unknown error message"));
}

TEST_F(CliClientServerTest, ListingErrorsBecomeTheClientTexts) {
  VelkConfig config = load_config();
  {
    // Without a login the client refuses before asking.
    auto cli = real_client();
    // Before any login, the listings fail with the invalid-token text.
    const std::string invalid = "Login token is invalid. Please try logging in again.";
    EXPECT_EQ(cli.fetch_organization_courses("velk-demo").error().render(), invalid);
    EXPECT_EQ(cli.fetch_course_exercises(101).error().render(), invalid);
    ASSERT_TRUE(cli.send_login("student", "password", config).has_value());
  }
  auto cli = real_client();
  ASSERT_TRUE(cli.load_login(config).has_value());
  // A fault matching every path, expected to hit all three listings that follow.
  server.add_fault(R"({"path": "*", "status": 500, "count": -1})");
  auto http_error = [&](std::string_view path) {
    return fmt::format(
        "HTTP error 500 Internal Server Error for {}{}: injected fault. Obsolete "
        "client: false",
        server.base_url(), path);
  };
  // The course listing's URL shows the slug's hyphen percent-encoded as %2D; course and exercise
  // listings wrap the HTTP error as "Unexpected error", while the organization listing uses its
  // own prefix.
  EXPECT_EQ(
      cli.fetch_organization_courses("velk-demo").error().render(),
      fmt::format("Unexpected error: '{}'.", http_error("/api/v8/core/org/velk%2Ddemo/courses")));
  EXPECT_EQ(cli.fetch_course_exercises(101).error().render(),
            fmt::format("Unexpected error: '{}'.", http_error("/api/v8/courses/101/exercises")));
  EXPECT_EQ(cli.fetch_organizations().error().render(),
            "Could not get organizations from server: " + http_error("/api/v8/org.json"));
}

}  // namespace
}  // namespace velk
