// A run with no input to feed serves the child's pipes from the calling
// thread: the child counts our threads while it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "framework/child_command.h"
#include "util/error.h"

namespace velk {
namespace {

using namespace std::chrono_literals;

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Prints the number of threads of the process that started it.
ChildCommand count_parent_threads(Stdio stdin_mode) {
  ProcessSpec spec("sh");
  spec.args({"-c", "ls /proc/$PPID/task | wc -l; cat"});
  spec.stdin_mode = stdin_mode;
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Piped;
  return ChildCommand(std::move(spec));
}

TEST(ChildCommandThreadsTest, RunsWithoutInputStartNoThread) {
  struct Case {
    const char* what;
    bool timed;
    Stdio stdin_mode;
  };
  for (const Case c : {Case{"untimed", false, Stdio::Null}, Case{"timed", true, Stdio::Null},
                       Case{"empty input pipe", false, Stdio::Piped},
                       Case{"timed, empty input pipe", true, Stdio::Piped}}) {
    const size_t before = thread_count();
    auto command = count_parent_threads(c.stdin_mode);
    auto output = c.timed ? std::move(command).run_checked_with_timeout(600s)
                          : std::move(command).run_checked();
    ASSERT_TRUE(output.has_value()) << c.what << ": " << error_chain(output.error());
    // A thread some earlier test left behind may end meanwhile, never start.
    EXPECT_LE(std::stoul(output->stdout), before) << c.what;
  }
}

}  // namespace
}  // namespace velk
