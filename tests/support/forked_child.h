#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace velk::testing {

/// One end of the byte channel between a test and its forked child.
class ChildChannel {
 public:
  ChildChannel(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  /// Sends one byte.
  void send(char byte) const;
  /// The next byte, or '\0' when the other side is gone or nothing came
  /// within the time-out (a test never hangs on a dead peer).
  [[nodiscard]] char receive(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  /// The next byte if one is already there, else '\0'.
  [[nodiscard]] char poll() const { return receive(std::chrono::milliseconds(0)); }

 private:
  int read_fd_;
  int write_fd_;
};

/// A forked copy of the test process running `body`, which talks to the test
/// through a channel and returns the child's exit code. Killed and reaped
/// when dropped, if still running.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int(const ChildChannel&)>& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  [[nodiscard]] const ChildChannel& channel() const { return channel_; }
  /// Waits for the child; its exit code, or 128 + signal when killed.
  int wait();
  /// Kills the child with SIGKILL and reaps it.
  void kill();
  /// Sends the child a signal (it is reaped by `wait`).
  void signal(int sig) const;

 private:
  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
  ChildChannel channel_{-1, -1};
};

/// Runs `body` in a forked child and waits up to `timeout` for it to return.
/// False when it did not (the child is killed): a call that would block
/// forever fails the test instead of hanging it. Run the call again in the
/// test itself to look at its result.
[[nodiscard]] bool returns_in_child(const std::function<void()>& body,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// Runs `body` in a forked child that has given up root for the user nobody,
/// for the cases root's rights would hide, and returns the text it made (with
/// a note when the child did not end normally); nullopt when root could not
/// be given up.
[[nodiscard]] std::optional<std::string> text_from_unprivileged_child(
    const std::function<std::string()>& body);

}  // namespace velk::testing
