#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/exit_status.h"
#include "util/file.h"
#include "util/io_error.h"

namespace velk {

/// Where a child's standard stream goes.
enum class Stdio { Inherit, Null, Piped };

using EnvList = std::vector<std::pair<std::string, std::string>>;

/// The caller's whole current environment, in its order.
[[nodiscard]] EnvList current_environment();

/// A process to start: an argument vector, never a shell line.
struct ProcessSpec {
  explicit ProcessSpec(std::string program_name) : program(std::move(program_name)) {}
  explicit ProcessSpec(const char* program_name) : program(program_name) {}
  explicit ProcessSpec(const std::filesystem::path& program_path)
      : program(program_path.native()) {}

  ProcessSpec& arg(std::string argument);
  ProcessSpec& args(std::initializer_list<std::string_view> list);
  ProcessSpec& current_dir(std::filesystem::path dir);
  /// Sets one variable; an absent list is first filled with the caller's
  /// environment, so the rest is inherited.
  ProcessSpec& env(std::string name, std::string value);

  /// A name looked up on the search path, or a path when it holds a "/".
  std::string program;
  std::vector<std::string> arguments;
  /// Absent: the caller's current directory.
  std::optional<std::filesystem::path> working_dir;
  /// Absent: the caller's environment. Present: the child's whole
  /// environment, where a later pair replaces an earlier one of the same
  /// name (names are case-sensitive).
  std::optional<EnvList> environment;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
};

/// Why a child could not be started.
struct SpawnError {
  enum class Kind {
    Misuse,           // the request itself is unusable (no program name)
    ProgramNotFound,  // no such program on the search path or at the path
    Other,            // any other system error (missing working directory, no rights, ...)
  };
  Kind kind;
  IoError error;
};

/// The file that starting `spec` executes: the program itself when it names
/// a path, else the first executable regular file of that name on the
/// child's search path (`ProgramNotFound` when there is none).
std::expected<std::string, SpawnError> resolve_program_file(const ProcessSpec& spec);

/// A started child. The pipe ends of piped streams are taken out by their
/// users. The child is reaped by `wait`; an object dropped before that
/// leaves the child alone.
class ChildProcess {
 public:
  /// Starts the child. With `own_process_group` it leads a new process
  /// group, so that `kill` reaches everything it started.
  static std::expected<ChildProcess, SpawnError> spawn(const ProcessSpec& spec,
                                                       bool own_process_group);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool has_own_process_group() const { return own_group_; }
  File take_stdin() { return std::move(stdin_); }
  File take_stdout() { return std::move(stdout_); }
  File take_stderr() { return std::move(stderr_); }

  /// Blocks until the child ends, reaps it and returns how it ended.
  std::expected<ExitStatus, IoError> wait();
  /// Blocks until the child `pid` has ended without reaping it, so its id
  /// and group id stay reserved; may run on another thread than `wait`.
  static std::expected<void, IoError> wait_until_exited(pid_t pid);
  /// A descriptor that turns readable once the child has ended, without
  /// reaping it (a pidfd); fails on a kernel without them.
  [[nodiscard]] std::expected<File, IoError> exit_descriptor() const;
  /// Sends SIGKILL to the child's group when it leads one, else to the
  /// child. A child that has already ended counts as success.
  std::expected<void, IoError> kill();

 private:
  ChildProcess(pid_t pid, bool own_group, File in, File out, File err)
      : pid_(pid),
        own_group_(own_group),
        stdin_(std::move(in)),
        stdout_(std::move(out)),
        stderr_(std::move(err)) {}

  pid_t pid_;
  bool own_group_;
  bool reaped_ = false;
  File stdin_;
  File stdout_;
  File stderr_;
};

/// While alive, SIGINT and SIGTERM reaching this process are passed on to
/// the process group given to `forward_to` (a child with a time-out runs in
/// its own group, out of reach of the terminal's Ctrl+C). The handlers are
/// installed for the lifetime of such objects only; when the last one goes,
/// the previous handlers return and a signal received meanwhile is raised
/// again, so the process still reacts to it as it would have.
class SignalForwarding {
 public:
  SignalForwarding();
  ~SignalForwarding();
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

  /// Starts passing signals to the group.
  void forward_to(pid_t process_group);
  /// Stops passing signals on; called before the group's leader is reaped,
  /// after which its id may be reused.
  void stop();

 private:
  int slot_ = -1;
};

}  // namespace velk
