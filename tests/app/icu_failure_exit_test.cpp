#include "app/icu_failure_exit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "util/icu_api.h"

namespace velk {
namespace {

// The handler the program installs, taken back out (the default put back)
// so that a test can call it as `icu()` would.
IcuLoadFailureHandler installed_handler(bool colors) {
  install_icu_failure_exit(colors);
  return set_icu_load_failure_handler(nullptr);
}

// A regular expression that matches exactly `text`.
std::string exactly(std::string_view text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// The line goes to standard output, as every failed command's does; the
// child sends that to standard error, which is what a death test sees.
TEST(IcuFailureExitDeathTest, OneLineWithTheLoadersReasonAndExitCodeOne) {
  const std::string reason =
      "failed to load libicuuc.so.72: /opt/ä/libicuuc.so.72: invalid ELF header";
  const std::string text = "Text beyond ASCII needs the ICU library: " + reason;
  struct Case {
    bool colors;
    std::string output;
  } cases[] = {
      {false, text + "\n"},
      {true, "\x1b[0m\x1b[1m\x1b[31m" + text + "\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    IcuLoadFailureHandler handler = installed_handler(c.colors);
    ASSERT_NE(handler, nullptr);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          handler(reason);
        },
        testing::ExitedWithCode(1), exactly(c.output))
        << "colors " << c.colors;
  }
}

}  // namespace
}  // namespace velk
