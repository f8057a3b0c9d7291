/*
 * Runs a program as a child process with standard output and standard error sent into one pipe and
 * standard input read from /dev/null. It collects everything the program writes, then waits for it
 * and records its exit code.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk::testing {

CommandResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  CommandResult result;
  int pipe_fds[2];
  // With no program or no pipe the result keeps exit code -1 and empty output. O_CLOEXEC keeps the
  // original pipe ends out of the executed program, while the dup2 copies do not carry the flag.
  if (argv.empty() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
    // A directory that cannot be entered ends the child with 127, just as a program that cannot be
    // executed does.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // Reading goes on until end of file, which comes only after every write end is closed; closing
  // this process's own write end just above makes that possible.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  // When fork failed there is no child: the read saw end of file at once because the only write
  // end was closed, and there is nothing to wait for.
  if (pid < 0) return result;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace velk::testing
