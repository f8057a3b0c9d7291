// fake-course-server: a stand-in for the course service, for tests and demos.
// Usage is in README.md beside this folder and in --help.

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <thread>

#include "server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: fake-course-server --scenario DIR [--port N] [--request-log FILE]\n"
    "                          [--submission-dir DIR] [--delay-ms N] [--stop-on-stdin-eof]\n"
    "Serves the course service API on 127.0.0.1 and prints \"listening on 127.0.0.1:PORT\".\n"
    "--port 0 (the default) picks a free port. --stop-on-stdin-eof stops the server when\n"
    "its standard input ends (a test keeps a pipe open, so the server dies with it).\n";

int usage_error(std::string_view message) {
  fmt::print(stderr, "fake-course-server: {}\n{}", message, kUsage);
  return 2;
}

bool parse_int(std::string_view text, int lo, int hi, int& out) {
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return false;
  out = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fakeserver::ServerOptions options;
  bool have_scenario = false;
  bool stop_on_stdin_eof = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    }
    if (arg == "--stop-on-stdin-eof") {
      stop_on_stdin_eof = true;
      continue;
    }
    if (i + 1 >= argc) return usage_error(fmt::format("{} needs a value", arg));
    std::string_view value = argv[++i];
    if (arg == "--scenario") {
      options.scenario_dir = value;
      have_scenario = true;
    } else if (arg == "--port") {
      if (!parse_int(value, 0, 65535, options.port)) return usage_error("--port takes 0 to 65535");
    } else if (arg == "--request-log") {
      options.request_log = value;
    } else if (arg == "--submission-dir") {
      options.submission_dir = value;
    } else if (arg == "--delay-ms") {
      if (!parse_int(value, 0, 600000, options.delay_ms))
        return usage_error("--delay-ms takes 0 to 600000");
    } else {
      return usage_error(fmt::format("unknown option {}", arg));
    }
  }
  if (!have_scenario) return usage_error("--scenario is required");

  // SIGINT and SIGTERM are taken by one thread with sigwait, which may stop the
  // server safely; blocked before any other thread starts so all inherit it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto server = fakeserver::FakeCourseServer::create(options);
  if (!server) {
    fmt::print(stderr, "fake-course-server: {}\n", server.error());
    return 1;
  }
  auto port = (*server)->bind();
  if (!port) {
    fmt::print(stderr, "fake-course-server: {}\n", port.error());
    return 1;
  }
  std::thread waiter([&signals, s = server->get()] {
    int sig = 0;
    sigwait(&signals, &sig);
    s->stop();
  });
  if (stop_on_stdin_eof) {
    // The end of standard input counts as SIGTERM; the signal thread takes it.
    std::thread([] {
      char buffer[256];
      while (true) {
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  fmt::print("listening on 127.0.0.1:{}\n", *port);
  std::fflush(stdout);
  bool ok = (*server)->listen();
  // Stopped by a request or a failure: wake the signal thread so it can end.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return ok ? 0 : 1;
}
