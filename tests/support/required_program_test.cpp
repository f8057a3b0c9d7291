/*
 * Tests the requirement macros by running them inside plain functions while a fake reporter
 * captures what they report, so their failures and skips never touch the enclosing test's result.
 * Each table case sets VELK_REQUIRE_ALL_TOOLS through ScopedEnv and checks the single report's
 * type and text. Other tests cover a program that is found on PATH and the need for an execute
 * bit.
 */
#include "support/required_program.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velk::testing {
namespace {

constexpr const char* kAbsent = "velk-no-such-program";

// The macros return from the function they sit in, so each requirement gets its own function to
// end.
void require_absent_program() { VELK_REQUIRE_PROGRAM(kAbsent); }
void require_dotnet_on_empty_path() {
  // An empty PATH leaves only the bare name in the current directory to try, so dotnet counts as
  // missing even where it is installed on the usual path.
  const ScopedEnv path("PATH", "");
  VELK_REQUIRE_PROGRAM("dotnet");
}
void require_shell() { VELK_REQUIRE_PROGRAM("sh"); }
void require_missing_library() { VELK_REQUIRE_TOOL(false, "the Java runtime library"); }

// What the requirement reported to GoogleTest, kept away from this test's own
// result.
std::vector<::testing::TestPartResult> reported_by(void (*body)()) {
  ::testing::TestPartResultArray results;
  {
    // Captures what body reports on this thread into results until the reporter is destroyed at
    // the closing brace.
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  std::vector<::testing::TestPartResult> out;
  for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i));
  return out;
}

TEST(RequiredProgramTest, AMissingToolFailsUnderTheVariableAndSkipsWithout) {
  using Type = ::testing::TestPartResult::Type;
  const struct {
    std::optional<std::string> variable;
    void (*body)();
    Type type;
    std::string message;
  } cases[] = {
      {"1", require_absent_program, Type::kFatalFailure,
       "velk-no-such-program is missing: scripts/install-deps installs it "
       "(VELK_REQUIRE_ALL_TOOLS=1 requires every tool)"},
      {std::nullopt, require_absent_program, Type::kSkip,
       "velk-no-such-program is missing: scripts/install-deps installs it"},
      {"0", require_absent_program, Type::kSkip,
       "velk-no-such-program is missing: scripts/install-deps installs it"},
      {"1", require_dotnet_on_empty_path, Type::kFatalFailure,
       "dotnet is missing: it comes with the machine (the .NET SDK); scripts/install-deps "
       "cannot install it (VELK_REQUIRE_ALL_TOOLS=1 requires every tool)"},
      {std::nullopt, require_dotnet_on_empty_path, Type::kSkip,
       "dotnet is missing: it comes with the machine (the .NET SDK); scripts/install-deps "
       "cannot install it"},
      {"1", require_missing_library, Type::kFatalFailure,
       "the Java runtime library is missing: scripts/install-deps installs it "
       "(VELK_REQUIRE_ALL_TOOLS=1 requires every tool)"},
  };
  for (const auto& c : cases) {
    // A nullopt value unsets the variable for this case; the earlier state returns when the
    // iteration ends.
    const ScopedEnv variable(std::string(kRequireAllToolsVariable), c.variable);
    const auto results = reported_by(c.body);
    // A FAIL or SKIP ends the body at once, so exactly one report is expected.
    ASSERT_EQ(results.size(), 1u) << c.message;
    EXPECT_EQ(results[0].type(), c.type) << c.message;
    // GoogleTest opens the text of a FAIL with a line of its own.
    const std::string opening = c.type == Type::kFatalFailure ? "Failed\n" : "";
    EXPECT_EQ(std::string(results[0].message()), opening + c.message);
  }
}

TEST(RequiredProgramTest, AProgramOnThePathLetsTheTestGoOn) {
  // A program that is found produces no report, whether the variable is 1 or 0.
  for (const char* variable : {"1", "0"}) {
    const ScopedEnv required(std::string(kRequireAllToolsVariable), variable);
    EXPECT_TRUE(reported_by(require_shell).empty()) << variable;
  }
}

TEST(RequiredProgramTest, OnlyExecutableFilesOnThePathCount) {
  TempDir dir;
  dir.write("bin/plain", "not a program");
  const auto tool = dir.write("bin/tool", "#!/bin/sh\n");
  // Only tool is given owner_all, which includes the execute bit that find_on_path needs.
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // The first entry names a directory that does not exist, so the search must move past it. sh
  // counts as missing because this PATH holds no system directory.
  const ScopedEnv path("PATH", (dir / "nowhere").string() + ":" + (dir / "bin").string());
  EXPECT_EQ(find_on_path("tool"), dir / "bin/tool");
  EXPECT_FALSE(program_on_path("plain"));
  EXPECT_FALSE(program_on_path("sh"));
}

}  // namespace
}  // namespace velk::testing
