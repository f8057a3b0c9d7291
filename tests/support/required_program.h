#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::testing {

/// Set to 1 (as .ci/run does) so that a test whose program is missing fails
/// instead of skipping: a green run then means every such test really ran.
inline constexpr std::string_view kRequireAllToolsVariable = "VELK_REQUIRE_ALL_TOOLS";

/// True when the variable above is set to 1.
[[nodiscard]] bool all_tools_required();

/// Where the search path has an executable `program`, if anywhere.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view program);
[[nodiscard]] bool program_on_path(std::string_view program);

/// What a test does about a tool it lacks.
struct MissingTool {
  bool fail = false;    // under kRequireAllToolsVariable; else the test skips
  std::string message;  // names the tool and how it comes onto a machine
};

/// Nothing when `present`; otherwise the verdict for the tool called `name`.
[[nodiscard]] std::optional<MissingTool> missing_tool(bool present, std::string_view name);

/// `missing_tool` for a program looked up on the search path.
[[nodiscard]] std::optional<MissingTool> missing_program(std::string_view program);

}  // namespace velk::testing

// Only a macro can end the calling test: FAIL and SKIP return from it.
#define VELK_DETAIL_END_TEST_IF_MISSING(verdict)                        \
  if (const auto velk_missing_tool_ = (verdict); !velk_missing_tool_) { \
  } else if (velk_missing_tool_->fail)                                  \
    GTEST_FAIL() << velk_missing_tool_->message;                        \
  else                                                                  \
    GTEST_SKIP() << velk_missing_tool_->message

/// Ends the test when `program` is not on the search path: a failure naming
/// it under VELK_REQUIRE_ALL_TOOLS=1, a skip saying why otherwise.
#define VELK_REQUIRE_PROGRAM(program) \
  VELK_DETAIL_END_TEST_IF_MISSING(::velk::testing::missing_program(program))

/// The same for a tool that is not a program (a library, a runtime), found
/// by the test itself.
#define VELK_REQUIRE_TOOL(present, name) \
  VELK_DETAIL_END_TEST_IF_MISSING(::velk::testing::missing_tool(present, name))
