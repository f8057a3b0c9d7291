#include "framework/child_command.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "util/bounded_text.h"
#include "util/invariant.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kTarget = "velkit_framework::command";
constexpr size_t kReadChunk = 64 * 1024;

// How long the pipes are still read once a time-out has ended the child's
// process group. What the group wrote is in the pipes by then; only a
// process that left the group can keep them open, and it may never end.
constexpr std::chrono::seconds kGraceAfterTimeOut(1);

bool plain_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
         c == '-' || c == '.' || c == '/' || c == '_';
}

// What the three workers of one run share with the waiting thread. Held
// through a shared pointer, because on some error paths the workers are
// left to finish on their own after the run has returned.
struct RunState {
  explicit RunState(File stop_signal) : stop(std::move(stop_signal)) {}

  std::mutex mutex;
  std::condition_variable changed;
  int workers_done = 0;
  bool exited = false;
  std::optional<IoError> wait_error;
  BoundedText stdout_bytes;  // written only by the stdout reader until it is done
  BoundedText stderr_bytes;  // likewise for the stderr reader
  // Turns readable when the workers are to give up their pipes (after a
  // time-out); absent in runs without one, whose workers end with the pipes.
  File stop;

  void worker_done() {
    std::lock_guard lock(mutex);
    ++workers_done;
    changed.notify_all();
  }

  void stop_workers() const {
    if (stop.is_open()) (void)::eventfd_write(stop.fd(), 1);
  }
};

constexpr int kWorkers = 3;

template <typename F>
std::thread start_thread(F body) {
  try {
    return std::thread([body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        invariant_failed("the thread should not be able to panic");
      }
    });
  } catch (...) {
    invariant_failed("failed to spawn thread");
  }
}

// Blocks until `fd` is ready for `events` (or has ended): true, or false
// once `stop` turned readable first. A closed `stop` (-1) is never ready.
std::expected<bool, IoError> ready_unless_stopped(int fd, short events, int stop) {
  std::array<pollfd, 2> watched{pollfd{fd, events, 0}, pollfd{stop, POLLIN, 0}};
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    if (watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

// Writes every byte unless told to stop first. The pipe is made
// non-blocking, so that a reader that never reads (a process the child left
// behind) cannot hold the writer past a stop.
std::expected<void, IoError> write_unless_stopped(const File& pipe, std::string_view bytes,
                                                  int stop) {
  const int flags = ::fcntl(pipe.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.fd(), F_SETFL, flags | O_NONBLOCK) < 0)
    return std::unexpected(IoError::last_os_error());
  while (!bytes.empty()) {
    const ssize_t n = ::write(pipe.fd(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      return std::unexpected(
          IoError::custom(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(IoError::last_os_error());
    auto ready = ready_unless_stopped(pipe.fd(), POLLOUT, stop);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (!*ready) return {};
  }
  return {};
}

void write_stdin(File pipe, std::optional<std::string> data,
                 const std::shared_ptr<RunState>& state) {
  // A child that exits without reading its input makes the write fail with
  // EPIPE; with SIGPIPE blocked in this thread that is an error value rather
  // than the end of the whole program.
  sigset_t pipe_signal;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  if (pipe.is_open() && data) {
    log(LogLevel::Debug, kTarget, "writing data");
    if (auto written = write_unless_stopped(pipe, *data, state->stop.fd()); !written) {
      log(LogLevel::Error, kTarget, "failed to write data in writer thread: {}",
          written.error().message());
      // Take the pending SIGPIPE so that it does not outlive the thread.
      const timespec no_wait{0, 0};
      ::sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
  }
  (void)pipe.close();
  state->worker_done();
}

void log_read_failure(const IoError& error) {
  log(LogLevel::Error, kTarget, "failed to read data in reader thread: {}", error.message());
}

// Reads the pipe to its end, or until the run tells the readers to stop.
void read_output(File pipe, BoundedText& buffer, const std::shared_ptr<RunState>& state) {
  if (pipe.is_open()) {
    auto chunk = std::make_unique<char[]>(kReadChunk);
    for (;;) {
      auto ready = ready_unless_stopped(pipe.fd(), POLLIN, state->stop.fd());
      if (!ready) {
        log_read_failure(ready.error());
        break;
      }
      if (!*ready) break;
      auto n = pipe.read(std::span(chunk.get(), kReadChunk));
      if (!n) {
        log_read_failure(n.error());
        break;
      }
      if (*n == 0) break;
      buffer.append(std::string_view(chunk.get(), *n));
    }
    (void)pipe.close();
  }
  state->worker_done();
}

// Both output pipes served on the calling thread, and with `exit` (a
// descriptor that turns readable when the child ends) the child's end too.
// Each pipe is read to its end or its first error, as a reader thread would.
class PipeServer {
 public:
  PipeServer(File out, File err, File exit)
      : pipes_{std::move(out), std::move(err)}, exit_(std::move(exit)) {}

  /// What the pipe kept so far; leaves it empty.
  std::string take(size_t i) { return bytes_[i].take(); }

  /// True once the pipes have ended and the child too (when watched); false
  /// when the deadline passed first, also while the child keeps writing.
  /// Fails when the system cannot poll.
  std::expected<bool, IoError> serve(
      std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
      std::array<pollfd, 3> watched{};
      nfds_t count = 0;
      std::array<int, 3> source{};  // index into pipes_, or 2 for the exit descriptor
      for (size_t i = 0; i < pipes_.size(); ++i) {
        if (!pipes_[i].is_open()) continue;
        watched[count] = pollfd{pipes_[i].fd(), POLLIN, 0};
        source[count++] = static_cast<int>(i);
      }
      if (exit_.is_open()) {
        watched[count] = pollfd{exit_.fd(), POLLIN, 0};
        source[count++] = 2;
      }
      if (count == 0) return true;
      timespec limit{};
      if (deadline) {
        // Checked before each poll: a pipe that always holds data would
        // otherwise never let the poll time out.
        const auto left = *deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit = timespec{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
      }
      const int ready = ::ppoll(watched.data(), count, deadline ? &limit : nullptr, nullptr);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::last_os_error());
      }
      if (ready == 0) return false;
      for (nfds_t k = 0; k < count; ++k) {
        if (watched[k].revents == 0) continue;
        if (source[k] == 2) {
          (void)exit_.close();
        } else {
          read_some(static_cast<size_t>(source[k]));
        }
      }
    }
  }

 private:
  // One read, which poll said cannot block; the pipe is closed at its end.
  void read_some(size_t i) {
    if (!chunk_) chunk_ = std::make_unique<char[]>(kReadChunk);
    auto n = pipes_[i].read(std::span(chunk_.get(), kReadChunk));
    if (!n) log_read_failure(n.error());
    if (!n || *n == 0) {
      (void)pipes_[i].close();
      return;
    }
    bytes_[i].append(std::string_view(chunk_.get(), *n));
  }

  std::array<File, 2> pipes_;
  std::array<BoundedText, 2> bytes_;
  File exit_;
  std::unique_ptr<char[]> chunk_;
};

FrameworkError start_failure(const std::string& text, SpawnError error) {
  switch (error.kind) {
    case SpawnError::Kind::Misuse:
      return FrameworkError::command(ChildCommandError::popen(text, std::move(error.error)));
    case SpawnError::Kind::ProgramNotFound:
      return FrameworkError::command(ChildCommandError::not_found(text, std::move(error.error)));
    case SpawnError::Kind::Other:
      break;
  }
  return FrameworkError::command(ChildCommandError::failed_to_run(text, std::move(error.error)));
}

FrameworkError wait_failure(const std::string& text, IoError error) {
  auto kind = error.kind() == IoErrorKind::NotFound ? SpawnError::Kind::ProgramNotFound
                                                    : SpawnError::Kind::Other;
  return start_failure(text, SpawnError{kind, std::move(error)});
}

void log_output(LogLevel stdout_level, LogLevel stderr_level, const ChildOutput& output) {
  if (log_enabled(kTarget, stdout_level))
    log(stdout_level, kTarget, "stdout: {}", utf8_lossy(output.stdout));
  if (log_enabled(kTarget, stderr_level))
    log(stderr_level, kTarget, "stderr: {}", utf8_lossy(output.stderr));
}

std::expected<ChildOutput, FrameworkError> conclude(const std::string& text, ChildOutput output,
                                                    bool check) {
  if (output.status.success()) {
    log_output(LogLevel::Trace, LogLevel::Debug, output);
    return output;
  }
  if (check) {
    log_output(LogLevel::Warn, LogLevel::Warn, output);
    return std::unexpected(FrameworkError::command(
        ChildCommandError::failed(text, output.status, output.stdout, output.stderr)));
  }
  log_output(LogLevel::Debug, LogLevel::Debug, output);
  return output;
}

// Far beyond any real time-out, and small enough that adding it to the
// monotonic clock cannot overflow.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(24 * 365 * 100);

// The time-out bounds the whole run: the child's end and the end of its
// pipes, which a process it left behind may still hold.
std::chrono::steady_clock::time_point deadline_after(std::chrono::nanoseconds timeout) {
  return std::chrono::steady_clock::now() +
         std::clamp(timeout, std::chrono::nanoseconds(0), kLongestWait);
}

std::expected<ChildOutput, FrameworkError> run_with_workers(
    const std::string& text, ChildProcess& child, std::optional<SignalForwarding>& forwarding,
    std::optional<std::chrono::nanoseconds> timeout, std::optional<std::string> stdin_data,
    File stop, bool check) {
  auto state = std::make_shared<RunState>(std::move(stop));
  std::thread writer =
      start_thread([pipe = child.take_stdin(), data = std::move(stdin_data), state]() mutable {
        write_stdin(std::move(pipe), std::move(data), state);
      });
  std::thread stdout_reader = start_thread([pipe = child.take_stdout(), state]() mutable {
    read_output(std::move(pipe), state->stdout_bytes, state);
  });
  std::thread stderr_reader = start_thread([pipe = child.take_stderr(), state]() mutable {
    read_output(std::move(pipe), state->stderr_bytes, state);
  });
  const auto leave_workers = [&] {
    writer.detach();
    stdout_reader.detach();
    stderr_reader.detach();
  };
  const auto join_workers = [&] {
    writer.join();
    stdout_reader.join();
    stderr_reader.join();
  };

  // The end of a run whose child was waited for: its status, or the wait's failure.
  const auto end_run =
      [&](std::expected<ExitStatus, IoError> status) -> std::expected<ChildOutput, FrameworkError> {
    if (!status) {
      leave_workers();
      return std::unexpected(wait_failure(text, std::move(status.error())));
    }
    log(LogLevel::Info, kTarget, "finished executing {}", text);
    join_workers();
    return conclude(
        text, ChildOutput{*status, state->stdout_bytes.take(), state->stderr_bytes.take()}, check);
  };

  if (!timeout) return end_run(child.wait());

  const auto deadline = deadline_after(*timeout);
  std::thread waiter = start_thread([pid = child.pid(), state] {
    auto exited = ChildProcess::wait_until_exited(pid);
    std::lock_guard lock(state->mutex);
    if (!exited) state->wait_error = std::move(exited.error());
    state->exited = true;
    state->changed.notify_all();
  });
  bool done = false;
  {
    std::unique_lock lock(state->mutex);
    done = state->changed.wait_until(lock, deadline, [&] {
      return state->wait_error.has_value() || (state->exited && state->workers_done == kWorkers);
    });
  }
  if (done && state->wait_error) {
    waiter.join();
    forwarding->stop();
    leave_workers();
    return std::unexpected(wait_failure(text, std::move(*state->wait_error)));
  }
  if (!done) {
    if (auto killed = child.kill(); !killed) {
      forwarding->stop();
      waiter.detach();
      leave_workers();
      return std::unexpected(
          FrameworkError::command(ChildCommandError::terminate(text, std::move(killed.error()))));
    }
    waiter.join();
    forwarding->stop();
    (void)child.wait();
    {
      std::unique_lock lock(state->mutex);
      (void)state->changed.wait_for(lock, kGraceAfterTimeOut,
                                    [&] { return state->workers_done == kWorkers; });
    }
    // Workers still busy then serve a process that left the group; it is
    // left alone, and the workers give up its pipes.
    state->stop_workers();
    stdout_reader.join();
    stderr_reader.join();
    writer.join();
    return std::unexpected(FrameworkError::command(ChildCommandError::time_out(
        text, *timeout, state->stdout_bytes.take(), state->stderr_bytes.take())));
  }
  waiter.join();
  forwarding->stop();
  return end_run(child.wait());
}

std::expected<ChildOutput, FrameworkError> run_polled(
    const std::string& text, ChildProcess& child, std::optional<SignalForwarding>& forwarding,
    std::optional<std::chrono::nanoseconds> timeout, File exit, bool check) {
  // Nothing to feed: a piped input ends at once.
  (void)child.take_stdin().close();
  PipeServer pipes(child.take_stdout(), child.take_stderr(), std::move(exit));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout) deadline = deadline_after(*timeout);
  auto served = pipes.serve(deadline);
  if (served && !*served) {
    if (auto killed = child.kill(); !killed) {
      forwarding->stop();
      return std::unexpected(
          FrameworkError::command(ChildCommandError::terminate(text, std::move(killed.error()))));
    }
    // The group is gone, so the pipes close unless a process that left the
    // group still holds them; that one is left alone, and so are its pipes
    // once the grace has passed.
    served = pipes.serve(std::chrono::steady_clock::now() + kGraceAfterTimeOut);
    if (served) {
      forwarding->stop();
      (void)child.wait();
      return std::unexpected(FrameworkError::command(
          ChildCommandError::time_out(text, *timeout, pipes.take(0), pipes.take(1))));
    }
  }
  if (forwarding) forwarding->stop();
  if (!served) return std::unexpected(wait_failure(text, std::move(served.error())));
  auto status = child.wait();
  if (!status) return std::unexpected(wait_failure(text, std::move(status.error())));
  log(LogLevel::Info, kTarget, "finished executing {}", text);
  return conclude(text, ChildOutput{*status, pipes.take(0), pipes.take(1)}, check);
}

}  // namespace

std::string shell_escape(std::string_view word) {
  bool plain = true;
  for (unsigned char c : word) plain = plain && plain_word_char(c);
  if (plain) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

ChildCommand ChildCommand::piped(std::string program) {
  ProcessSpec spec(std::move(program));
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Piped;
  spec.environment = current_environment();
  spec.environment->emplace_back("LANG", "en_US.UTF-8");
  return ChildCommand(std::move(spec));
}

ChildCommand ChildCommand::with_stdin_data(std::string bytes) && {
  if (spec_.stdin_mode != Stdio::Inherit && spec_.stdin_mode != Stdio::Piped)
    invariant_failed("stdin is already set");
  spec_.stdin_mode = Stdio::Piped;
  stdin_data_ = std::move(bytes);
  return std::move(*this);
}

std::string ChildCommand::command_text() const {
  const auto esc = [](std::string_view s) { return shell_escape(utf8_lossy(s)); };
  std::string text;
  if (spec_.environment) {
    const EnvList current = current_environment();
    std::unordered_map<std::string_view, std::string_view> current_values;
    for (const auto& [name, value] : current) current_values[name] = value;
    // What the child gets: the last value of each name, at the place of the
    // name's first appearance.
    std::vector<std::pair<std::string_view, std::string_view>> effective;
    std::unordered_map<std::string_view, size_t> position;
    for (const auto& [name, value] : *spec_.environment) {
      if (auto it = position.find(name); it != position.end()) {
        effective[it->second].second = value;
      } else {
        position.emplace(name, effective.size());
        effective.emplace_back(name, value);
      }
    }
    for (const auto& [name, value] : effective) {
      auto it = current_values.find(name);
      if (it == current_values.end() || it->second != value)
        text += esc(name) + "=" + esc(value) + " ";
    }
    for (const auto& [name, value] : current) {
      if (!position.contains(name)) text += esc(name) + "= ";
    }
  }
  text += esc(spec_.program);
  for (const auto& argument : spec_.arguments) {
    text += ' ';
    text += esc(argument);
  }
  return text;
}

std::expected<ExitStatus, FrameworkError> ChildCommand::run_status() && {
  auto output = std::move(*this).execute(std::nullopt, false);
  if (!output) return std::unexpected(std::move(output.error()));
  return output->status;
}

std::expected<ChildOutput, FrameworkError> ChildCommand::execute(
    std::optional<std::chrono::nanoseconds> timeout, bool check) && {
  const std::string text = command_text();
  log(LogLevel::Info, kTarget, "executing {}", text);

  // Installed before the start, so that a Ctrl+C arriving at any moment of
  // a timed run is at least delivered to us again afterwards.
  std::optional<SignalForwarding> forwarding;
  if (timeout) forwarding.emplace();
  // Made before the start, so that a run that may need to stop its workers
  // never lacks the means once the child runs.
  File stop;
  if (timeout) {
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
      return std::unexpected(FrameworkError::command(
          ChildCommandError::failed_to_run(text, IoError::last_os_error())));
    }
    stop = File(fd);
  }
  auto child = ChildProcess::spawn(spec_, timeout.has_value());
  if (!child) return std::unexpected(start_failure(text, std::move(child.error())));
  if (forwarding) forwarding->forward_to(child->pid());

  // Input to feed gets a writer thread, so that a child filling its output
  // pipes before it reads its input cannot stall the writing; otherwise the
  // calling thread serves the pipes and no thread is started. A timed run
  // also needs the child's end as a descriptor, which old kernels lack.
  if (!stdin_data_) {
    if (!timeout) return run_polled(text, *child, forwarding, timeout, File(), check);
    if (auto exit = child->exit_descriptor(); exit)
      return run_polled(text, *child, forwarding, timeout, std::move(*exit), check);
  }
  return run_with_workers(text, *child, forwarding, timeout, std::move(stdin_data_),
                          std::move(stop), check);
}

}  // namespace velk
