/*
 * Forks the test process so that a body runs in a child that exchanges single bytes with the test
 * over two close-on-exec pipes. ForkedChild creates the pipes, hands each side only its own ends,
 * and kills and reaps a child still running when dropped; wait sets the pid to -1, so later kill,
 * signal and destructor calls do nothing. returns_in_child turns a missing byte into false, and
 * text_from_unprivileged_child streams a string byte by byte until the channel ends.
 */
#include "support/forked_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velk::testing {

void ChildChannel::send(char byte) const {
  // Retries only on EINTR; any other write failure is dropped without a report.
  while (::write(write_fd_, &byte, 1) < 0 && errno == EINTR) {
  }
}

char ChildChannel::receive(std::chrono::milliseconds timeout) const {
  pollfd p{read_fd_, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&p, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  // A time-out, a poll error and a closed peer (read returns 0) all yield '\0', so '\0' doubles as
  // the end marker.
  if (ready <= 0) return '\0';
  char byte = '\0';
  ssize_t n;
  while ((n = ::read(read_fd_, &byte, 1)) < 0 && errno == EINTR) {
  }
  return n == 1 ? byte : '\0';
}

ForkedChild::ForkedChild(const std::function<int(const ChildChannel&)>& body) {
  if (::pipe2(to_child_, O_CLOEXEC) != 0 || ::pipe2(from_child_, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(to_child_[1]);
    ::close(from_child_[0]);
    int code = body(ChildChannel(to_child_[0], from_child_[1]));
    // No exit handlers or static destructors: they belong to the test process.
    ::_exit(code);
  }
  ::close(to_child_[0]);
  ::close(from_child_[1]);
  to_child_[0] = from_child_[1] = -1;
  channel_ = ChildChannel(from_child_[0], to_child_[1]);
}

ForkedChild::~ForkedChild() {
  if (pid_ > 0) kill();
  for (int fd : {to_child_[1], from_child_[0]}) {
    if (fd >= 0) ::close(fd);
  }
}

int ForkedChild::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137, matching the shell convention.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ForkedChild::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<std::string> text_from_unprivileged_child(const std::function<std::string()>& body) {
  constexpr int kCannotDropRoot = 10;
  ForkedChild child([&](const ChildChannel& channel) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kCannotDropRoot;
    for (const char byte : body()) channel.send(byte);
    return 0;
  });
  std::string text;
  // Reads until '\0': end of file once the child exits, or 20 s without a byte.
  for (char byte = child.channel().receive(); byte != '\0'; byte = child.channel().receive())
    text += byte;
  const int code = child.wait();
  // Code 10 here means the child could not give up root, not a body failure.
  if (code == kCannotDropRoot) return std::nullopt;
  if (code != 0) text += "\n(the child ended with code " + std::to_string(code) + ")";
  return text;
}

void ForkedChild::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  (void)wait();
}

bool returns_in_child(const std::function<void()>& body, std::chrono::milliseconds timeout) {
  ForkedChild child([&](const ChildChannel& parent) {
    body();
    parent.send('R');
    return 0;
  });
  // If body never returns in time, receive yields '\0', the result is false, and the destructor
  // kills the still-running child.
  return child.channel().receive(timeout) == 'R';
}

}  // namespace velk::testing
