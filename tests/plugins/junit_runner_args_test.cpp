#include "plugins/java/junit_runner_args.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace velk {
namespace {

using Args = std::vector<std::string>;

TEST(JunitRunnerArgsTest, JvmOptionsAreCutAtSpacePlus) {
  const struct {
    std::optional<std::string> value;
    Args expected;
  } cases[] = {
      {"-Xmx1g +-Dfoo=bar", {"-Xmx1g", "-Dfoo=bar"}},
      {"-Xmx1g + -Dfoo=bar", {"-Xmx1g", "-Dfoo=bar"}},
      // White space alone does not cut.
      {"-Xmx1g -Dfoo=bar", {"-Xmx1g -Dfoo=bar"}},
      {"", {}},
      {" \t\n", {}},
      {"-Xmx1g +", {"-Xmx1g"}},
      {" + +-ea", {"-ea"}},
      // A "+" without a space in front is part of the option.
      {"-XX:+UseG1GC +-ea", {"-XX:+UseG1GC", "-ea"}},
      // Unicode white space is trimmed too (an ideographic space here).
      {"\xE3\x80\x80-ea\xE3\x80\x80 +-Dx=1", {"-ea", "-Dx=1"}},
      {"-ea +-Dx=\xFF", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jvm_options_arguments(c.value), c.expected) << c.value.value_or("(unset)");
  }
  {
    const testing::ScopedEnv set("JVM_OPTIONS", "-Xmx1g +-ea");
    EXPECT_EQ(jvm_options_from_environment(), (Args{"-Xmx1g", "-ea"}));
  }
  const testing::ScopedEnv unset("JVM_OPTIONS", std::nullopt);
  EXPECT_EQ(jvm_options_from_environment(), Args{});
}

TEST(JunitRunnerArgsTest, OneArgumentPerTestWithItsPoints) {
  EXPECT_EQ(junit_test_argument({"pkg.FooTest testBar", {"1.1", "1.2"}}),
            "pkg.FooTest.testBar{1.1,1.2}");
  EXPECT_EQ(junit_test_argument({"pkg.FooTest testBar", {}}), "pkg.FooTest.testBar{}");
  EXPECT_EQ(junit_test_argument({"A b c", {"x y"}}), "A.b.c{x y}");
}

}  // namespace
}  // namespace velk
