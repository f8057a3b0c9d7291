/*
 * Exercises TerminalIo's three jobs: writing text with optional colour codes to a FILE, reading
 * lines from a file descriptor, and reading a password from the controlling terminal. Output goes
 * to a temporary file that is read back whole, and line input comes from a pipe filled by a writer
 * thread. Password reading runs in a forked child that opens a pseudo-terminal as its controlling
 * terminal, so the parent can type into the master side and check the echo flag through its own
 * slave descriptor. The child sends its result back over a channel, ending with a NUL.
 */
#include "app/terminal/terminal_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/forked_child.h"
#include "support/must.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace velk {
namespace {

// Output to a temporary file, read back whole.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  std::FILE* file() const { return file_; }
  // Flushes first so that text still buffered in the stream is in the file before it is rewound
  // and read to the end.
  std::string text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  std::FILE* file_;
};

// Input from a pipe holding the given bytes, closed after them.
class PipedInput {
 public:
  // A separate thread writes while the test reads, so input larger than the pipe's capacity cannot
  // block the constructor; closing the write end after the last byte is what lets the reader see
  // end of input.
  explicit PipedInput(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([fd = fds_[1], bytes] {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        // A failed or zero-length write stops early; the write end is still closed so the reader
        // is not left waiting.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~PipedInput() {
    writer_.join();
    ::close(fds_[0]);
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

TEST(TerminalIo, StylesInColourAndWithout) {
  struct Case {
    bool colors;
    OutputStyle style;
    bool line;
    std::string expected;
  } cases[] = {
      {true, OutputStyle::Plain, false, "text"},
      {true, OutputStyle::Green, false, "\x1b[0m\x1b[1m\x1b[32mtext\x1b[0m"},
      {true, OutputStyle::Red, false, "\x1b[0m\x1b[1m\x1b[31mtext\x1b[0m"},
      // The line end comes after the colour is reset.
      {true, OutputStyle::Green, true, "\x1b[0m\x1b[1m\x1b[32mtext\x1b[0m\n"},
      {true, OutputStyle::Plain, true, "text\n"},
      // Without colours (test mode) every style is the bare text.
      {false, OutputStyle::Red, false, "text"},
      {false, OutputStyle::Green, true, "text\n"},
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    // The input descriptor is -1 because these cases never read.
    TerminalIo io(out.file(), c.colors, -1);
    auto printed = c.line ? io.print_line("text", c.style) : io.print_text("text", c.style);
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(out.text(), c.expected) << static_cast<int>(c.style) << c.colors << c.line;
  }
}

TEST(TerminalIo, FailedWriteIsAnError) {
  // Writes to /dev/full fail with no space left, and the stream is closed only after print_line
  // returns, so the failure must already be in print_line's own result.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  TerminalIo io(full, true, -1);
  auto printed = io.print_line("text", OutputStyle::Red);
  std::fclose(full);
  ASSERT_FALSE(printed.has_value());
  EXPECT_EQ(printed.error().render(), "No space left on device (os error 28)");
}

TEST(TerminalIo, ReadLineKeepsLineEndsAndGivesEmptyAtTheEnd) {
  std::string long_line(10'000, 'x');
  // A line that straddles the input buffer's end comes back whole.
  std::string straddling(TerminalIo::kBufferSize - 3, 'y');
  PipedInput input("first\r\n\nä\n" + long_line + "\n" + straddling + "\nlast");
  TerminalIo io(stdout, false, input.fd());
  // Line ends come back as read, \r\n included; the last line without a newline comes back bare,
  // and each read after end of input gives an empty string, here twice.
  for (const std::string& expected :
       {std::string("first\r\n"), std::string("\n"), std::string("ä\n"), long_line + "\n",
        straddling + "\n", std::string("last"), std::string(), std::string()}) {
    auto line = io.read_line();
    ASSERT_TRUE(line.has_value()) << line.error().render();
    EXPECT_EQ(*line, expected);
  }
}

TEST(TerminalIo, ReadLineRefusesInvalidUtf8AndGoesOn) {
  // The invalid line is consumed through its newline, so the read after the error starts at
  // "next".
  PipedInput input("ok\nbad\xff\nnext\n");
  TerminalIo io(stdout, false, input.fd());
  EXPECT_EQ(testing::must(io.read_line()), "ok\n");
  auto bad = io.read_line();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().render(), "stream did not contain valid UTF-8");
  EXPECT_EQ(testing::must(io.read_line()), "next\n");
}

TEST(TerminalIo, ReadLineReportsAReadError) {
  // With -1 as the input descriptor the first read fails, and read_line passes on the system's
  // error rendered with its number.
  TerminalIo io(stdout, false, -1);
  auto line = io.read_line();
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().render(), "Bad file descriptor (os error 9)");
}

TEST(TerminalIo, PasswordFromLine) {
  struct Case {
    std::string_view line;
    std::string_view password;  // empty with an error
    std::string_view error;
  } cases[] = {
      {"hunter2\n", "hunter2", ""},
      {"hunter2\r\n", "hunter2", ""},
      {"\n", "", ""},
      {"  spaced  \n", "  spaced  ", ""},
      {"wrong\x15right\n", "right", ""},
      {"a\x15"
       "b\x15"
       "c\n",
       "c", ""},
      {"gone\x15\n", "", ""},
      {"pässi\n", "pässi", ""},
      {"no enter", "", "unexpected end of file"},
      {"", "", "unexpected end of file"},
      {"bad\xff\n", "", "stream did not contain valid UTF-8"},
      // The bad bytes before a line kill are gone with it.
      {"bad\xff\x15ok\n", "ok", ""},
  };
  for (const auto& c : cases) {
    // password_from_line drops one trailing \n or \r\n, keeps other spaces, and makes each \x15
    // line-kill byte discard everything before it. A line without a newline, empty ones included,
    // is an unexpected end of file, and invalid UTF-8 left after the last kill is an error.
    auto got = detail::password_from_line(c.line);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.line;
      EXPECT_EQ(*got, c.password);
    } else {
      ASSERT_FALSE(got.has_value()) << c.line;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// A pseudo-terminal that a forked child takes as its controlling terminal,
// so that its /dev/tty is the pty the test types into.
class PasswordTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the test process from taking this pty as its own controlling terminal.
    // grantpt and unlockpt must both succeed before the slave side can be opened.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      GTEST_SKIP() << "no pseudo-terminals here";
    }
    slave_path_ = ::ptsname(master_);
    // The test's own view of the terminal's modes.
    slave_ = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // A child that reads a password through `TerminalIo` and sends back
  // "ok:<password>" or "err:<message>", then a NUL.
  std::unique_ptr<testing::ForkedChild> start_reader(std::string prompt = {}) {
    std::string path = slave_path_;
    return std::make_unique<testing::ForkedChild>([path, prompt](const testing::ChildChannel& channel) {
      ::setsid();
      int tty = ::open(path.c_str(), O_RDWR);  // becomes the controlling terminal
      if (tty < 0) return 3;
      std::FILE* out = ::fdopen(::dup(tty), "w");
      // The input descriptor is -1, so the password can only come from the terminal.
      TerminalIo io(out, false, -1);
      auto password = io.read_password(prompt);
      // Exit code 3 means the terminal could not be opened; 0 means a reply was sent, whether it
      // holds a password or an error.
      std::string reply = password ? "ok:" + *password : "err:" + password.error().render();
      for (char c : reply) channel.send(c);
      channel.send('\0');
      return 0;
    });
  }

  bool echo_on() const {
    termios modes{};
    EXPECT_EQ(::tcgetattr(slave_, &modes), 0);
    // The modes belong to the terminal, not to a descriptor, so reading them through the test's
    // slave descriptor shows what the child set.
    return (modes.c_lflag & ECHO) != 0;
  }

  // Waits until the reader has switched echo off.
  bool wait_for_echo_off() const {
    // Tests type only after this returns true; keys typed while echo is still on would be echoed
    // to the screen.
    return testing::wait_until([&] { return !echo_on(); });
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // What the terminal showed: everything the master can read without waiting long.
  std::string screen() const {
    std::string out;
    char buffer[256];
    while (true) {
      pollfd p{master_, POLLIN, 0};
      // Stops once 200 ms pass without new output, or on a read error or end.
      if (::poll(&p, 1, 200) <= 0) break;
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  static std::string reply(const testing::ForkedChild& child) {
    std::string out;
    while (char c = child.channel().receive()) out.push_back(c);
    return out;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

TEST_F(PasswordTerminal, ReadsWithoutEchoAndRestoresTheTerminal) {
  ASSERT_TRUE(echo_on());
  auto child = start_reader();
  ASSERT_TRUE(wait_for_echo_off());
  type("hunter2\n");
  EXPECT_EQ(reply(*child), "ok:hunter2");
  EXPECT_EQ(child->wait(), 0);
  // Nothing typed was shown; only the line break the reader wrote.
  EXPECT_EQ(screen(), "\r\n");
  EXPECT_TRUE(echo_on());
}

TEST_F(PasswordTerminal, PromptShowsOnlyOnceEchoIsOff) {
  // Whoever types as soon as the prompt shows must not see the password.
  auto child = start_reader("Password: ");
  std::string shown;
  char buffer[64];
  // Polls up to 100 times, 100 ms each, until the prompt has arrived; the assertions then require
  // exactly the prompt and echo already off at that moment.
  for (int i = 0; i < 100 && shown.find("Password: ") == std::string::npos; ++i) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(shown, "Password: ");
  EXPECT_FALSE(echo_on());
  type("secret\n");
  EXPECT_EQ(reply(*child), "ok:secret");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_EQ(screen(), "\r\n");
}

TEST_F(PasswordTerminal, LineKillKeepsOnlyWhatFollows) {
  auto child = start_reader();
  ASSERT_TRUE(wait_for_echo_off());
  type("wrong\x15right\n");
  EXPECT_EQ(reply(*child), "ok:right");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(echo_on());
}

TEST_F(PasswordTerminal, EndOfInputBeforeEnterFails) {
  auto child = start_reader();
  ASSERT_TRUE(wait_for_echo_off());
  type("\x04");  // Ctrl+D on an empty line
  EXPECT_EQ(reply(*child), "err:unexpected end of file");
  EXPECT_EQ(child->wait(), 0);
  EXPECT_TRUE(echo_on());
}

TEST_F(PasswordTerminal, TerminatingSignalRestoresTheTerminal) {
  auto child = start_reader();
  ASSERT_TRUE(wait_for_echo_off());
  // The signal arrives while the child is blocked reading; echo must still come back, and wait
  // reports the signal as 128 plus its number.
  child->signal(SIGTERM);
  EXPECT_EQ(child->wait(), 128 + SIGTERM);
  EXPECT_TRUE(echo_on());
}

TEST(TerminalIo, PasswordWithoutATerminalFails) {
  // A child in a session of its own has no controlling terminal.
  testing::ForkedChild child([](const testing::ChildChannel&) {
    ::setsid();
    std::FILE* out = std::tmpfile();
    TerminalIo io(out, false, -1);
    auto password = io.read_password("Password: ");
    if (password) return 1;
    if (password.error().render() != "No such device or address (os error 6)") return 2;
    // The prompt still shows before the error.
    std::rewind(out);
    char shown[32] = {};
    // The prompt is 10 bytes; reading up to 31 and getting exactly 10 shows nothing else was
    // written. Exit codes 1, 2 and 3 tell which check failed.
    return std::fread(shown, 1, sizeof shown - 1, out) == 10 && std::string_view(shown) == "Password: " ? 0 : 3;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace velk
