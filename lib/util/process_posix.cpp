// Starting, waiting for and killing child processes on Linux.
//
// posix_spawn (glibc's clone-with-vfork) is used rather than fork: the
// program may carry a Java virtual machine with a large heap, which a fork
// would have to copy page tables for, and nothing async-signal-unsafe can
// run between fork and exec by mistake. Everything posix_spawn cannot tell
// apart afterwards (a missing program or a missing working directory both
// come back as ENOENT) is checked before the start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "util/process.h"

extern char** environ;

namespace velk {

namespace fs = std::filesystem;

EnvList current_environment() {
  EnvList list;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    list.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return list;
}

ProcessSpec& ProcessSpec::arg(std::string argument) {
  arguments.push_back(std::move(argument));
  return *this;
}

ProcessSpec& ProcessSpec::args(std::initializer_list<std::string_view> list) {
  for (auto a : list) arguments.emplace_back(a);
  return *this;
}

ProcessSpec& ProcessSpec::current_dir(fs::path dir) {
  working_dir = std::move(dir);
  return *this;
}

ProcessSpec& ProcessSpec::env(std::string name, std::string value) {
  if (!environment) environment = current_environment();
  environment->emplace_back(std::move(name), std::move(value));
  return *this;
}

namespace {

SpawnError spawn_error(SpawnError::Kind kind, IoError error) {
  return SpawnError{kind, std::move(error)};
}

SpawnError os_spawn_error(int code) {
  return spawn_error(code == ENOENT ? SpawnError::Kind::ProgramNotFound : SpawnError::Kind::Other,
                     IoError::from_errno(code));
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// "NAME=value" strings of the child's environment: the last pair of a name
// wins and keeps the place of the name's first appearance.
std::expected<std::vector<std::string>, SpawnError> environment_block(const EnvList& list) {
  std::vector<std::string> block;
  std::unordered_map<std::string_view, size_t> index;
  for (const auto& [name, value] : list) {
    if (has_nul(name) || has_nul(value)) {
      return std::unexpected(spawn_error(
          SpawnError::Kind::Other,
          IoError::custom(IoErrorKind::InvalidInput, "nul byte found in provided data")));
    }
    if (name.empty() || name.find('=') != std::string::npos) {
      return std::unexpected(spawn_error(
          SpawnError::Kind::Other, IoError::custom(IoErrorKind::InvalidInput,
                                                   "invalid environment variable name: " + name)));
    }
    std::string entry = name + "=" + value;
    if (auto it = index.find(name); it != index.end()) {
      block[it->second] = std::move(entry);
    } else {
      index.emplace(name, block.size());
      block.push_back(std::move(entry));
    }
  }
  return block;
}

std::string search_path_of(const ProcessSpec& spec) {
  if (spec.environment) {
    const std::string* found = nullptr;
    for (const auto& [name, value] : *spec.environment) {
      if (name == "PATH") found = &value;
    }
    return found != nullptr ? *found : "/bin:/usr/bin";
  }
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/bin:/usr/bin";
}

// The file to execute: the program itself when it names a path, else the
// first executable regular file of that name on the child's search path.
// Relative search-path entries are taken against our own directory, where
// the lookup happens, not the child's.
std::expected<std::string, SpawnError> resolve_program(const ProcessSpec& spec) {
  if (spec.program.find('/') != std::string::npos) return spec.program;
  const std::string search = search_path_of(spec);
  bool denied = false;
  size_t start = 0;
  for (;;) {
    size_t end = search.find(':', start);
    std::string dir =
        search.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir.push_back('.');
    std::error_code ec;
    fs::path candidate = fs::absolute(fs::path(dir) / spec.program, ec);
    struct stat st {};
    if (!ec && ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.native();
      denied = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::unexpected(os_spawn_error(denied ? EACCES : ENOENT));
}

// The parent's and the child's end of one pipe; both close-on-exec, so a
// child started concurrently by another thread cannot inherit them.
struct PipeEnds {
  File parent;
  File child;
};

std::expected<PipeEnds, SpawnError> make_pipe(bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_spawn_error(errno));
  File read_end(fds[0]), write_end(fds[1]);
  if (child_reads) return PipeEnds{std::move(write_end), std::move(read_end)};
  return PipeEnds{std::move(read_end), std::move(write_end)};
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Connects one standard stream of the child; returns the parent's pipe end.
std::expected<File, SpawnError> connect_stream(SpawnSetup& setup, Stdio mode, int target,
                                               std::vector<File>& keep) {
  const bool child_reads = target == STDIN_FILENO;
  switch (mode) {
    case Stdio::Inherit:
      return File();
    case Stdio::Null:
      ::posix_spawn_file_actions_addopen(&setup.actions_, target, "/dev/null",
                                         child_reads ? O_RDONLY : O_WRONLY, 0);
      return File();
    case Stdio::Piped: {
      auto ends = make_pipe(child_reads);
      if (!ends) return std::unexpected(std::move(ends.error()));
      // glibc clears close-on-exec on dup2 even when the numbers are equal.
      ::posix_spawn_file_actions_adddup2(&setup.actions_, ends->child.fd(), target);
      keep.push_back(std::move(ends->child));
      return std::move(ends->parent);
    }
  }
  return File();
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::expected<std::string, SpawnError> resolve_program_file(const ProcessSpec& spec) {
  return resolve_program(spec);
}

std::expected<ChildProcess, SpawnError> ChildProcess::spawn(const ProcessSpec& spec,
                                                            bool own_process_group) {
  if (spec.program.empty()) {
    return std::unexpected(
        spawn_error(SpawnError::Kind::Misuse,
                    IoError::custom(IoErrorKind::InvalidInput, "the program name is empty")));
  }
  std::vector<std::string> argv_strings{spec.program};
  argv_strings.insert(argv_strings.end(), spec.arguments.begin(), spec.arguments.end());
  for (const auto& s : argv_strings) {
    if (has_nul(s)) {
      return std::unexpected(spawn_error(
          SpawnError::Kind::Other,
          IoError::custom(IoErrorKind::InvalidInput, "nul byte found in provided data")));
    }
  }
  std::vector<std::string> env_strings;
  if (spec.environment) {
    auto block = environment_block(*spec.environment);
    if (!block) return std::unexpected(std::move(block.error()));
    env_strings = std::move(*block);
  }

  SpawnSetup setup;
  if (spec.working_dir) {
    // posix_spawn would report a missing directory as ENOENT, the same as a
    // missing program; checking first keeps the two apart.
    struct stat st {};
    if (::stat(spec.working_dir->c_str(), &st) != 0) {
      return std::unexpected(spawn_error(SpawnError::Kind::Other, IoError::last_os_error()));
    }
    if (!S_ISDIR(st.st_mode))
      return std::unexpected(spawn_error(SpawnError::Kind::Other, IoError::from_errno(ENOTDIR)));
    ::posix_spawn_file_actions_addchdir_np(&setup.actions_, spec.working_dir->c_str());
  }
  auto executable = resolve_program(spec);
  if (!executable) return std::unexpected(std::move(executable.error()));

  std::vector<File> child_ends;
  auto in = connect_stream(setup, spec.stdin_mode, STDIN_FILENO, child_ends);
  if (!in) return std::unexpected(std::move(in.error()));
  auto out = connect_stream(setup, spec.stdout_mode, STDOUT_FILENO, child_ends);
  if (!out) return std::unexpected(std::move(out.error()));
  auto err = connect_stream(setup, spec.stderr_mode, STDERR_FILENO, child_ends);
  if (!err) return std::unexpected(std::move(err.error()));

  // Only the three standard streams pass to the child: a descriptor some
  // other part of the process opened without close-on-exec (the Java
  // virtual machine, a library) must not keep a pipe or file open in it.
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions_, STDERR_FILENO + 1);

  // The child starts with no blocked signals and SIGPIPE at its default, as
  // a program expects, whatever the calling thread or process changed.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, pipe_only;
  ::sigemptyset(&none);
  ::sigemptyset(&pipe_only);
  ::sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&setup.attr_, &none);
  ::posix_spawnattr_setsigdefault(&setup.attr_, &pipe_only);
  if (own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&setup.attr_, 0);
  }
  ::posix_spawnattr_setflags(&setup.attr_, flags);

  auto argv = c_strings(argv_strings);
  auto envp = spec.environment ? c_strings(env_strings) : std::vector<char*>{};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, executable->c_str(), &setup.actions_, &setup.attr_, argv.data(),
                         spec.environment ? envp.data() : environ);
  if (rc != 0) return std::unexpected(os_spawn_error(rc));
  return ChildProcess(pid, own_process_group, std::move(*in), std::move(*out), std::move(*err));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      reaped_(std::exchange(other.reaped_, true)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess::~ChildProcess() {
  // Collect a child that has ended; one still running is left alone.
  if (!reaped_ && pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, WNOHANG);
  }
}

std::expected<ExitStatus, IoError> ChildProcess::wait() {
  int status = 0;
  for (;;) {
    if (::waitpid(pid_, &status, 0) == pid_) break;
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
  reaped_ = true;
  return ExitStatus::from_wait_status(status);
}

std::expected<void, IoError> ChildProcess::wait_until_exited(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) return {};
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<File, IoError> ChildProcess::exit_descriptor() const {
  // Through the system call itself rather than glibc's wrapper: Debian 12's
  // sys/pidfd.h before 2.36-9+deb12u15 declares the wrapper without C linkage,
  // so C++ built against it asks for a mangled name libc does not export.
  // The kernel sets close-on-exec on the descriptor either way.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0U));
  if (fd < 0) return std::unexpected(IoError::last_os_error());
  return File(fd);
}

std::expected<void, IoError> ChildProcess::kill() {
  // Once reaped, the id may belong to another process.
  if (reaped_) return {};
  if (::kill(own_group_ ? -pid_ : pid_, SIGKILL) != 0 && errno != ESRCH) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

// --- Signal forwarding ---------------------------------------------------

namespace {

constexpr std::array<int, 2> kForwardedSignals = {SIGINT, SIGTERM};
constexpr size_t kGroupSlots = 64;

// Read by the signal handler: lock-free atomics only.
std::array<std::atomic<pid_t>, kGroupSlots> g_groups{};
std::array<std::atomic<int>, kForwardedSignals.size()> g_pending{};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::mutex g_forward_mutex;
int g_forward_users = 0;
std::array<struct sigaction, kForwardedSignals.size()> g_previous{};
std::array<bool, kForwardedSignals.size()> g_installed{};

// Marks the signal before looking at the groups, and `forward_to` registers
// its group before looking at the marks: a signal that races with a new
// registration is passed on by one side or the other (at worst by both).
extern "C" void forward_signal(int signal) {
  const int saved_errno = errno;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    if (kForwardedSignals[i] == signal) g_pending[i].store(1);
  }
  for (auto& group : g_groups) {
    pid_t id = group.load();
    if (id > 0) ::kill(-id, signal);
  }
  errno = saved_errno;
}

}  // namespace

SignalForwarding::SignalForwarding() {
  std::lock_guard lock(g_forward_mutex);
  if (g_forward_users++ > 0) return;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    g_installed[i] = false;
    g_pending[i].store(0);
    struct sigaction previous {};
    if (::sigaction(kForwardedSignals[i], nullptr, &previous) != 0) continue;
    // A process told to ignore the signal (a background job) keeps ignoring it.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = forward_signal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int s : kForwardedSignals) ::sigaddset(&action.sa_mask, s);
    if (::sigaction(kForwardedSignals[i], &action, &g_previous[i]) == 0) g_installed[i] = true;
  }
}

SignalForwarding::~SignalForwarding() {
  stop();
  std::lock_guard lock(g_forward_mutex);
  if (--g_forward_users > 0) return;
  for (size_t i = 0; i < kForwardedSignals.size(); ++i) {
    if (!g_installed[i]) continue;
    ::sigaction(kForwardedSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
    if (g_pending[i].exchange(0) != 0) ::raise(kForwardedSignals[i]);
  }
}

void SignalForwarding::forward_to(pid_t process_group) {
  stop();
  for (size_t i = 0; i < kGroupSlots; ++i) {
    pid_t expected = 0;
    if (g_groups[i].compare_exchange_strong(expected, process_group)) {
      slot_ = static_cast<int>(i);
      // A signal that came after the handlers were installed but before the
      // group was known still reaches it.
      for (size_t k = 0; k < kForwardedSignals.size(); ++k) {
        if (g_pending[k].load() != 0) ::kill(-process_group, kForwardedSignals[k]);
      }
      return;
    }
  }
  // More concurrent runs than slots: this group only misses the forwarding.
}

void SignalForwarding::stop() {
  if (slot_ >= 0) g_groups[static_cast<size_t>(slot_)].store(0);
  slot_ = -1;
}

}  // namespace velk
