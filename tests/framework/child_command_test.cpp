/*
 * Tests how a child command is started, run and reported. The helpers `plain` and `sh` build
 * commands with both output streams piped, and `command_error` unwraps the child-command error
 * from a framework error. The tests check several things: the shell-quoted command text, including
 * the environment entries it lists; the error kind and message chain for each start failure; exit
 * statuses and the log lines around a run; delivery of stdin data; how captured output is bounded;
 * time-outs that kill the child's process group; passing an interrupt on to the child; and
 * concurrent runs. Several tests also read what `LogCapture` recorded under the target `kTarget`.
 */
#include "framework/child_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/log_capture.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/bounded_text.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// Log target that the start line of a run carries; the time-out test keeps only captured lines
// with this target.
constexpr std::string_view kTarget = "velkit_framework::command";
// Bytes that decoded text shows in place of an invalid byte sequence, as the quoting and the
// invalid-output tests expect.
const std::string kReplacement = "\xEF\xBF\xBD";

// A command without an environment list, so its text is only the words.
ChildCommand plain(std::string program, std::initializer_list<std::string_view> args = {}) {
  // Both output streams are piped, so results and errors carry stdout and stderr; stdin keeps the
  // spec's default until `with_stdin_data` sets it.
  ProcessSpec spec(std::move(program));
  spec.args(args);
  spec.stdout_mode = Stdio::Piped;
  spec.stderr_mode = Stdio::Piped;
  return ChildCommand(std::move(spec));
}

// The whole script is one word after -c, so the command text quotes it: "echo ok" is shown as sh
// -c 'echo ok'.
ChildCommand sh(std::string script) { return plain("sh", {"-c", script}); }

// The kind check is non-fatal; the nested child error is returned for the caller's checks.
const ChildCommandError& command_error(const FrameworkError& e) {
  EXPECT_EQ(e.kind(), FrameworkError::Kind::Command);
  return *e.child_command_error();
}

// A time-out that only exists to reach the time-out path: far longer than a
// shell needs to start and print, even on a loaded machine, so what it
// printed is there when the time-out ends it.
constexpr auto kTimeOutAfterTheOutput = 3s;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- Command text ---------------------------------------------------------

TEST(CommandTextTest, EscapesEachWord) {
  // Words made only of letters, digits and ",-./_" stay bare, and every other word is put in
  // single quotes. A quote inside a word becomes '\'' (close, escaped quote, reopen), so "it's" is
  // shown as 'it'\''s'. The empty word shows as nothing, and invalid bytes are replaced before
  // quoting.
  struct {
    std::string word;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"a,b-c./d_e09", "a,b-c./d_e09"},
      {"", ""},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"'", "''\\'''"},
      {"C:\\Program Files\\x", "'C:\\Program Files\\x'"},
      {"$HOME", "'$HOME'"},
      {"a=b", "'a=b'"},
      {"\xC3\xA4", "'\xC3\xA4'"},
      {"bad\xFF", "'bad" + kReplacement + "'"},
  };
  // Each word is checked both as an argument after "prog " and as the program itself, so both
  // positions quote alike.
  for (const auto& c : cases) {
    EXPECT_EQ(plain("prog", {c.word}).command_text(), "prog " + c.shown) << c.word;
    EXPECT_EQ(plain(c.word).command_text(), c.shown) << c.word;
  }
}

// `piped` sets LANG=en_US.UTF-8 for the child. The text shows that entry when the current LANG is
// C or unset, and drops it when LANG already has that value.
TEST(CommandTextTest, PipedShowsLangOnlyWhenItDiffers) {
  {
    ScopedEnv lang("LANG", "C");
    EXPECT_EQ(ChildCommand::piped("Rscript").command_text(), "LANG=en_US.UTF-8 Rscript");
  }
  {
    ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(ChildCommand::piped(fs::path("/usr/bin/Rscript")).command_text(),
              "LANG=en_US.UTF-8 /usr/bin/Rscript");
  }
  {
    ScopedEnv lang("LANG", "en_US.UTF-8");
    EXPECT_EQ(ChildCommand::piped("Rscript")
                  .with([](ProcessSpec p) {
                    // The -e argument has spaces and quotes, so it is quoted and each inner quote
                    // is written as '\''.
                    return p.args({"-e", "x <- 'y'"});
                  })
                  .command_text(),
              "Rscript -e 'x <- '\\''y'\\'''");
  }
}

// The list is compared with the current environment. Added or changed variables are shown as
// NAME=value, quoted as needed. A variable missing from the list is shown as NAME= with nothing
// after it. Unchanged ones are not shown. With a repeated name the last entry wins, and names are
// case-sensitive, so velk_test_keep counts as a new variable.
TEST(CommandTextTest, EnvironmentListChangesAndRemovals) {
  ScopedEnv keep("VELK_TEST_KEEP", "same");
  ScopedEnv dropped("VELK_TEST_DROPPED", "gone");
  ScopedEnv lang("LANG", "C");
  ProcessSpec spec("prog");
  spec.environment = EnvList{};
  for (auto& [name, value] : current_environment()) {
    if (name != "VELK_TEST_DROPPED") spec.environment->emplace_back(name, value);
  }
  spec.environment->emplace_back("VELK_TEST_NEW", "two words");
  spec.environment->emplace_back("VELK_TEST_NEW", "last wins");
  spec.environment->emplace_back("velk_test_keep", "other case");
  EXPECT_EQ(ChildCommand(std::move(spec)).command_text(),
            "VELK_TEST_NEW='last wins' velk_test_keep='other case' VELK_TEST_DROPPED= prog");
}

// --- Start failures -------------------------------------------------------

TEST(ChildCommandTest, MissingProgramIsNotFound) {
  // LANG is pinned to C so the LANG entry from `piped` shows in both the log line and the error
  // chain.
  ScopedEnv lang("LANG", "C");
  LogCapture capture;
  auto result = ChildCommand::piped("velk-no-such-program").run();
  ASSERT_FALSE(result);
  const auto& e = command_error(result.error());
  EXPECT_EQ(e.kind(), ChildCommandError::Kind::NotFound);
  // The chain joins the outer and inner messages with ": " and ends with the OS text and its error
  // number.
  EXPECT_EQ(error_chain(result.error()),
            "Failed to run command: The executable for command LANG=en_US.UTF-8 "
            "velk-no-such-program could not be "
            "found. Please make sure you have installed it correctly.: No such file or directory "
            "(os error 2)");
  // Only the start is logged: a program that was never found has no finish line.
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].target, kTarget);
  EXPECT_EQ(lines[0].message, "executing LANG=en_US.UTF-8 velk-no-such-program");

  // A path to a missing file gives the same kind, here through the time-out entry point.
  auto by_path = plain("/nonexistent/dir/prog").run_with_timeout(1s);
  ASSERT_FALSE(by_path);
  EXPECT_EQ(command_error(by_path.error()).kind(), ChildCommandError::Kind::NotFound);
}

// Each case fails at start. A missing or non-directory working directory, or a file without
// execute permission, gives FailedToRun with the OS message. An empty program name gives Popen. A
// NUL inside an argument gives FailedToRun, and the command text keeps the raw NUL.
TEST(ChildCommandTest, OtherStartFailures) {
  TempDir dir;
  const fs::path not_executable = dir.write("script.sh", "#!/bin/sh\necho hi\n");
  struct {
    const char* name;
    ChildCommand command;
    ChildCommandError::Kind kind;
    std::string chain;
  } cases[] = {
      {"missing working directory",
       sh("true").with([&](ProcessSpec p) { return p.current_dir(dir / "missing"); }),
       ChildCommandError::Kind::FailedToRun,
       "Failed to run command: Failed to run command sh -c true: No such file or directory (os "
       "error 2)"},
      {"working directory is a file",
       sh("true").with([&](ProcessSpec p) { return p.current_dir(not_executable); }),
       ChildCommandError::Kind::FailedToRun,
       "Failed to run command: Failed to run command sh -c true: Not a directory (os error 20)"},
      {"not executable", plain(not_executable.string()), ChildCommandError::Kind::FailedToRun,
       "Failed to run command: Failed to run command " + not_executable.string() +
           ": Permission denied (os error 13)"},
      {"empty program", plain(""), ChildCommandError::Kind::Popen,
       "Failed to run command: Failed to execute command: : the program name is empty"},
      {"nul in an argument", plain("echo", {std::string_view("a\0b", 3)}),
       ChildCommandError::Kind::FailedToRun,
       "Failed to run command: Failed to run command echo 'a" + std::string(1, '\0') +
           "b': nul byte found in provided data"},
  };
  // Each command is moved into its single run.
  for (auto& c : cases) {
    auto result = std::move(c.command).run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(command_error(result.error()).kind(), c.kind) << c.name;
    EXPECT_EQ(error_chain(result.error()), c.chain) << c.name;
  }
}

// --- Exit status ----------------------------------------------------------

TEST(ChildCommandTest, NonZeroExitUnderEachRun) {
  const char* script = "echo out; echo err >&2; exit 3";
  // A non-zero exit is still a result under plain `run`: the status and both outputs come back,
  // and only the checked forms turn the exit into an error.
  auto unchecked = sh(script).run();
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->status.debug(), "Exited(3)");
  EXPECT_EQ(unchecked->stdout, "out\n");
  EXPECT_EQ(unchecked->stderr, "err\n");

  EXPECT_EQ(testing::must(sh(script).run_status()).debug(), "Exited(3)");
  // kill -9 $$ ends the shell itself, so the status names the signal instead of an exit code.
  EXPECT_EQ(testing::must(sh("kill -9 $$").run_status()).debug(), "Signaled(9)");

  // A checked failure logs four lines: the start, the finish, then stdout and stderr at Warn
  // level.
  LogCapture capture;
  auto checked = sh(script).run_checked();
  ASSERT_FALSE(checked);
  const auto& e = command_error(checked.error());
  EXPECT_EQ(e.kind(), ChildCommandError::Kind::Failed);
  EXPECT_EQ(e.message(),
            "Command sh -c 'echo out; echo err >&2; exit 3' exited with status Exited(3)");
  EXPECT_EQ(e.stdout_text(), "out\n");
  EXPECT_EQ(e.stderr_text(), "err\n");
  // A plain non-zero exit has no underlying OS error, so the error has no source.
  EXPECT_EQ(e.source(), nullptr);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].message, "finished executing sh -c 'echo out; echo err >&2; exit 3'");
  EXPECT_EQ(lines[2].level, LogLevel::Warn);
  EXPECT_EQ(lines[2].message, "stdout: out\n");
  EXPECT_EQ(lines[3].level, LogLevel::Warn);
  EXPECT_EQ(lines[3].message, "stderr: err\n");

  auto timed_checked = sh(script).run_checked_with_timeout(10s);
  ASSERT_FALSE(timed_checked);
  EXPECT_EQ(command_error(timed_checked.error()).kind(), ChildCommandError::Kind::Failed);
}

// `execute(nullopt, check)` runs with no time-out, and with check false a non-zero exit still
// returns a result. The cases fix the output levels: a checked success logs stdout at Trace and
// stderr at Debug, while an unchecked exit 1 logs both at Debug.
TEST(ChildCommandTest, LogLevelsOfOutputLines) {
  struct {
    const char* script;
    bool check;
    LogLevel stdout_level;
    LogLevel stderr_level;
  } cases[] = {
      {"echo o; echo e >&2", true, LogLevel::Trace, LogLevel::Debug},
      {"echo o; echo e >&2; exit 1", false, LogLevel::Debug, LogLevel::Debug},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    auto result = sh(c.script).execute(std::nullopt, c.check);
    ASSERT_TRUE(result);
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, LogLevel::Info);
    EXPECT_EQ(lines[1].level, LogLevel::Info);
    EXPECT_EQ(lines[2].message, "stdout: o\n");
    EXPECT_EQ(lines[2].level, c.stdout_level);
    EXPECT_EQ(lines[3].message, "stderr: e\n");
    EXPECT_EQ(lines[3].level, c.stderr_level);
  }
}

TEST(ChildCommandTest, InvalidUtf8OutputIsKeptAsBytesAndDecodedInErrors) {
  // stdout gets a byte that is invalid on its own, and stderr gets a multi-byte sequence that is
  // cut short.
  const char* script = "printf 'a\\377b'; printf '\\342\\202' >&2; exit 1";
  auto raw = sh(script).run();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->stdout,
            "a\xFF"
            "b");
  // The raw result keeps the bytes unchanged.
  EXPECT_EQ(raw->stderr, "\xE2\x82");
  auto failed = sh(script).run_checked();
  ASSERT_FALSE(failed);
  // Error texts are decoded, so each invalid sequence becomes one kReplacement; the two stray
  // stderr bytes become one.
  EXPECT_EQ(command_error(failed.error()).stdout_text(), "a" + kReplacement + "b");
  EXPECT_EQ(command_error(failed.error()).stderr_text(), kReplacement);
  // The time-out path decodes the same way.
  auto timed_out = sh("printf '\\377'; exec sleep 60").run_with_timeout(kTimeOutAfterTheOutput);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(command_error(timed_out.error()).stdout_text(), kReplacement);
}

// --- Environment and working directory ------------------------------------

TEST(ChildCommandTest, EnvironmentAndWorkingDirectoryReachTheChild) {
  TempDir dir;
  ScopedEnv lang("LANG", "C");
  // piped's LANG overrides the C set above. The repeated VELK_X resolves to its last value, and
  // the lower-case name is a separate variable.
  auto piped =
      ChildCommand::piped("sh")
          .with([&](ProcessSpec p) {
            return p.args({"-c", "printf '%s|%s|%s|' \"$LANG\" \"$VELK_X\" \"$velk_x\"; pwd"})
                .current_dir(dir.path())
                .env("VELK_X", "first")
                .env("velk_x", "lower")
                .env("VELK_X", "second");
          })
          .run_checked();
  ASSERT_TRUE(piped) << error_chain(piped.error());
  // Compared with the canonical path, which is what the child's pwd is expected to print.
  EXPECT_EQ(piped->stdout, "en_US.UTF-8|second|lower|" + fs::canonical(dir.path()).string() + "\n");
}

TEST(ChildCommandTest, OnlyStandardStreamsPassToTheChild) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // deliberately without close-on-exec
  const std::string fd = std::to_string(leaked[1]);
  // The child looks for the leaked write end under /proc/$$/fd; "closed" means the descriptor was
  // not inherited.
  auto result =
      sh("if [ -e /proc/$$/fd/" + fd + " ]; then echo open; else echo closed; fi").run_checked();
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout, "closed\n");
}

// --- Standard input -------------------------------------------------------

TEST(ChildCommandTest, StdinBytesAreDelivered) {
  // 200 KiB cycling through 251 values, so NUL and every value up to 250 occur and cat must echo
  // all of them.
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  // The second call replaces the first data.
  auto result = plain("cat").with_stdin_data("replaced").with_stdin_data(bytes).run_checked();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout, bytes);
  // A pipe without bytes is closed at once.
  auto empty = plain("cat").with_stdin_data("").run_checked_with_timeout(60s);
  // An empty input still opens a pipe, and the pipe is closed at once, so cat ends long before the
  // time-out.
  ASSERT_TRUE(empty) << error_chain(empty.error());
  EXPECT_EQ(empty->stdout, "");
}

TEST(ChildCommandTest, ChildIgnoringStdinEndsNormally) {
  LogCapture capture(LogLevel::Error);
  // `true` exits without reading, so writing 8 MiB hits a broken pipe. The run still succeeds, and
  // the writer's failure is the one Error line captured.
  auto result = plain("true").with_stdin_data(std::string(8 * 1024 * 1024, 'x')).run_checked();
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status.debug(), "Exited(0)");
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "failed to write data in writer thread: Broken pipe (os error 32)");
}

TEST(ChildCommandTest, MegabytesOnBothStreamsWhileInputIsPending) {
  // The child fills both outputs at once before it reads its input, so the
  // run only ends when all three pipes are served side by side.
  const char* script = "head -c 4000000 /dev/zero & head -c 3000000 /dev/zero >&2; wait; wc -c";
  // 2 MiB of input; wc -c prints 2097152 once both outputs are drained.
  const std::string input(2 * 1024 * 1024, 'i');
  // The same run is checked without and with a time-out.
  for (bool timed : {false, true}) {
    auto command = sh(script).with_stdin_data(input);
    auto result =
        timed ? std::move(command).run_checked_with_timeout(20s) : std::move(command).run_checked();
    ASSERT_TRUE(result) << error_chain(result.error());
    // stdout holds 4,000,000 zero bytes and then "2097152\n", which is 8 bytes.
    ASSERT_EQ(result->stdout.size(), 4000000u + 8u);
    EXPECT_EQ(result->stdout.substr(4000000), "2097152\n");
    EXPECT_EQ(result->stderr.size(), 3000000u);
  }
}

// --- Output beyond the bound ----------------------------------------------

// What a run keeps of `first`, `total` - 2 zero bytes and `last`: the first
// 8 MiB and the last 1 MiB around the line that counts what was left out.
std::string kept_of_zeros(char first, size_t total, char last) {
  // With total = 64 MiB + 2 = 67108866, the count is 67108866 − 8388608 − 1048576 = 57671682. The
  // first and last characters sit at the very ends, so a shifted cut would be noticed.
  constexpr size_t kHead = 8 * 1024 * 1024;
  constexpr size_t kTail = 1024 * 1024;
  std::string text(1, first);
  text.append(kHead - 1, '\0');
  text += '\n' + left_out_line(total - kHead - kTail) + '\n';
  text.append(kTail - 1, '\0');
  return text + last;
}

TEST(ChildCommandTest, OutputBeyondTheBoundKeepsItsEndsAndCountsTheRest) {
  constexpr size_t kOut = 64 * 1024 * 1024;
  constexpr size_t kErr = 16 * 1024 * 1024;
  const std::string script = "printf H; head -c " + std::to_string(kOut) +
                             " /dev/zero; printf T; printf h >&2; head -c " + std::to_string(kErr) +
                             " /dev/zero >&2; printf t >&2; exit 3";
  // The +2 counts the single characters printed before and after the zeros.
  const std::string kept_out = kept_of_zeros('H', kOut + 2, 'T');
  const std::string kept_err = kept_of_zeros('h', kErr + 2, 't');
  // The count itself, spelled out: 64 MiB + 2 - 8 MiB - 1 MiB.
  ASSERT_NE(kept_out.find("\n[... 57671682 bytes left out ...]\n"), std::string::npos);
  // The four cases cover time-out or not, stdin fed or not, and checked or not. A checked run
  // reads the kept texts from the Failed error, an unchecked one from the result.
  struct Case {
    const char* what;
    bool timed;
    bool fed;
    bool check;
  };
  for (const Case c :
       {Case{"polled", false, false, false}, Case{"polled, timed", true, false, true},
        Case{"fed", false, true, true}, Case{"fed, timed", true, true, false}}) {
    auto command = sh(c.fed ? "cat >/dev/null; " + script : script);
    if (c.fed) command = std::move(command).with_stdin_data("input");
    // A 60 s time-out applies only to the timed cases.
    auto result = std::move(command).execute(
        c.timed ? std::optional<std::chrono::nanoseconds>(60s) : std::nullopt, c.check);
    std::string out;
    std::string err;
    if (c.check) {
      ASSERT_FALSE(result) << c.what;
      const auto& e = command_error(result.error());
      ASSERT_EQ(e.kind(), ChildCommandError::Kind::Failed) << c.what;
      out = e.stdout_text();
      err = e.stderr_text();
    } else {
      ASSERT_TRUE(result) << c.what << ": " << error_chain(result.error());
      EXPECT_EQ(result->status.debug(), "Exited(3)") << c.what;
      out = std::move(result->stdout);
      err = std::move(result->stderr);
    }
    // Compared whole, but reported by size: a mismatch would print megabytes.
    EXPECT_TRUE(out == kept_out) << c.what << ": stdout of " << out.size() << " bytes";
    EXPECT_TRUE(err == kept_err) << c.what << ": stderr of " << err.size() << " bytes";
  }
}

// --- Time-outs ------------------------------------------------------------

TEST(ChildCommandTest, TimeOutKeepsOutputSoFar) {
  LogCapture capture;
  const auto start = std::chrono::steady_clock::now();
  // exec makes sleep the process that holds the pipes, so only the time-out can end the run.
  auto result =
      sh("echo partial; echo warn >&2; exec sleep 60").run_with_timeout(kTimeOutAfterTheOutput);
  // Far below the sleep: the child was ended, not waited for.
  EXPECT_LT(seconds_since(start), 30.0);
  ASSERT_FALSE(result);
  const auto& e = command_error(result.error());
  EXPECT_EQ(e.kind(), ChildCommandError::Kind::TimeOut);
  // The message gives the time-out in whole seconds.
  EXPECT_EQ(error_chain(result.error()),
            "Failed to run command: Command sh -c 'echo partial; echo warn >&2; exec sleep 60' "
            "timed out after 3 seconds.");
  EXPECT_EQ(e.timeout(), kTimeOutAfterTheOutput);
  EXPECT_EQ(e.stdout_text(), "partial\n");
  EXPECT_EQ(e.stderr_text(), "warn\n");
  // Only the start is logged on this path.
  std::vector<std::string> command_lines;
  // Only lines with the command target, up to the Info level, are kept.
  for (const auto& line : capture.lines()) {
    if (line.target == kTarget && line.level <= LogLevel::Info)
      command_lines.push_back(line.message);
  }
  EXPECT_EQ(command_lines, std::vector<std::string>{
                               "executing sh -c 'echo partial; echo warn >&2; exec sleep 60'"});
}

TEST(ChildCommandTest, ZeroTimeOutEndsAtOnce) {
  // A zero time-out ends the child at once, and the message says 0 seconds.
  auto result = plain("sleep", {"5"}).run_checked_with_timeout(0s);
  ASSERT_FALSE(result);
  EXPECT_EQ(command_error(result.error()).message(), "Command sleep 5 timed out after 0 seconds.");
}

TEST(ChildCommandTest, ChildWithinTimeOutSucceeds) {
  auto result = sh("echo ok").run_checked_with_timeout(10s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->stdout, "ok\n");
}

TEST(ChildCommandTest, TimeOutEndsAChildThatNeverStopsWriting) {
  // The pipe never runs dry, so the time-out must be noticed between reads,
  // and what is kept must stay within the bound however long the run.
  for (bool fed : {false, true}) {
    // yes writes without end. The fed variant first reads its stdin to the end, so the writer can
    // finish before output starts.
    auto command = sh(fed ? "cat >/dev/null; exec yes" : "exec yes");
    if (fed) command = std::move(command).with_stdin_data("input");
    auto result = std::move(command).run_with_timeout(kTimeOutAfterTheOutput);
    ASSERT_FALSE(result) << fed;
    const auto& e = command_error(result.error());
    EXPECT_EQ(e.kind(), ChildCommandError::Kind::TimeOut) << fed;
    const std::string& out = e.stdout_text();
    // 8 MiB of head plus 1 MiB of tail, and a few bytes for the marker line.
    EXPECT_LE(out.size(), 9u * 1024 * 1024 + 64) << fed;
    const size_t line_end = out.find(" bytes left out ...]\n");
    ASSERT_NE(line_end, std::string::npos) << fed;
    EXPECT_TRUE(out.starts_with("y\ny\n")) << fed;
    // Past the marker line, the tail holds only "y" and newlines.
    EXPECT_EQ(out.find_first_not_of("y\n", out.find('\n', line_end) + 1), std::string::npos) << fed;
  }
}

bool process_gone(pid_t pid) {
  // A killed process may linger as a zombie until its new parent reaps it.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // A missing stat file reads as empty text, which counts as gone.
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return true;
  // The state letter follows ") " after the name in parentheses; rfind finds the last ')', in case
  // the name itself holds one.
  auto close = text.rfind(')');
  return close != std::string::npos && text.substr(close + 2, 1) == "Z";
}

// Returns 0 when the file is missing or holds no number; callers treat 0 as no pid.
pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

TEST(ChildCommandTest, TimeOutKillsProcessesTheChildLeftBehind) {
  TempDir dir;
  struct {
    const char* name;
    std::string script;
    std::string stdout_text;
  } cases[] = {
      // The child is still running when the time-out passes.
      {"child running",
       "sleep 60 & echo $! > '" + (dir / "a.pid").string() + "'; echo started; sleep 60",
       "started\n"},
      // The child has ended, but what it started still holds the pipes.
      {"child ended", "sleep 60 & echo $! > '" + (dir / "b.pid").string() + "'; echo started",
       "started\n"},
  };
  // Pid file names matching the cases by index.
  const char* pid_files[] = {"a.pid", "b.pid"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = sh(cases[i].script).run_with_timeout(kTimeOutAfterTheOutput);
    EXPECT_LT(seconds_since(start), 25.0) << cases[i].name;
    ASSERT_FALSE(result) << cases[i].name;
    const auto& e = command_error(result.error());
    EXPECT_EQ(e.kind(), ChildCommandError::Kind::TimeOut) << cases[i].name;
    EXPECT_EQ(e.stdout_text(), cases[i].stdout_text) << cases[i].name;
    // The background sleep wrote its own pid through $!; it must disappear, or become a zombie,
    // after the time-out.
    const pid_t background = read_pid(dir / pid_files[i]);
    ASSERT_GT(background, 0);
    EXPECT_TRUE(testing::wait_until([&] { return process_gone(background); })) << cases[i].name;
  }
}

// A process that left the child's group (setsid) and holds its pipes for
// 25 s, then leaves a marker. It is killed when the test ends.
class Escapee {
 public:
  // The escapee writes its pid to `pid_file_` and, if it lives 25 s, touches `marker_`.
  explicit Escapee(const TempDir& dir)
      : pid_file_(dir / "escapee.pid"), marker_(dir / "escapee.done") {}
  ~Escapee() {
    // After setsid the escapee leads its own group, so the negative pid kills it and its sleep
    // together.
    if (const pid_t pid = read_pid(pid_file_); pid > 0) ::kill(-pid, SIGKILL);
  }
  Escapee(const Escapee&) = delete;
  Escapee& operator=(const Escapee&) = delete;

  // Starts the escapee and goes on only once it runs in its own session.
  [[nodiscard]] std::string start_script() const {
    // setsid runs an inner sh with "sh" as $0 and the two paths as $1 and $2. The loop waits until
    // the pid file is non-empty, so the escapee runs in its own session before the rest of the
    // script goes on.
    return "setsid sh -c 'echo $$ > \"$1\"; sleep 25; touch \"$2\"' sh '" + pid_file_.string() +
           "' '" + marker_.string() + "' & until [ -s '" + pid_file_.string() +
           "' ]; do sleep 0.01; done; ";
  }
  [[nodiscard]] pid_t pid() const { return read_pid(pid_file_); }
  [[nodiscard]] bool finished() const { return fs::exists(marker_); }

 private:
  fs::path pid_file_;
  fs::path marker_;
};

TEST(ChildCommandTest, TimeOutLeavesAProcessOutsideTheGroupHoldingThePipes) {
  struct Case {
    const char* what;
    bool fed;  // through the worker threads, with input nobody reads
    const char* child_rest;
  };
  for (const Case c : {Case{"polled, child running", false, "echo started; exec sleep 60"},
                       Case{"polled, child ended", false, "echo started"},
                       Case{"fed, child running", true, "echo started; exec sleep 60"},
                       Case{"fed, child ended", true, "echo started"}}) {
    TempDir dir;
    const Escapee escapee(dir);
    // The child starts the escapee first, then does the case's own rest.
    auto command = sh(escapee.start_script() + c.child_rest);
    // More input than a pipe holds: the writer is left waiting on a reader
    // that never reads.
    if (c.fed) command = std::move(command).with_stdin_data(std::string(1024 * 1024, 'i'));
    auto result = std::move(command).run_with_timeout(kTimeOutAfterTheOutput);
    // The run came back while the escapee still holds the pipes, and left it alone.
    EXPECT_FALSE(escapee.finished()) << c.what;
    // The escapee is still alive and outside the killed group.
    EXPECT_GT(escapee.pid(), 0) << c.what;
    EXPECT_FALSE(process_gone(escapee.pid())) << c.what;
    // The run still reports its own time-out, with the output the child printed.
    ASSERT_FALSE(result) << c.what;
    const auto& e = command_error(result.error());
    EXPECT_EQ(e.kind(), ChildCommandError::Kind::TimeOut) << c.what;
    EXPECT_EQ(e.stdout_text(), "started\n") << c.what;
  }
}

TEST(ChildCommandTest, ProcessGroupOnlyWithTimeOut) {
  // The script prints whether it leads its own process group, and whether its group is the test's.
  const char* script =
      "import os; print(os.getpgrp() == os.getpid(), os.getpgrp() == int(os.environ['PARENT_PG']))";
  ScopedEnv parent_group("PARENT_PG", std::to_string(::getpgrp()));
  auto untimed = plain("python3", {"-c", script}).run_checked();
  ASSERT_TRUE(untimed) << error_chain(untimed.error());
  // Untimed, the child stays in the test's group.
  EXPECT_EQ(untimed->stdout, "False True\n");
  auto timed = plain("python3", {"-c", script}).run_checked_with_timeout(60s);
  ASSERT_TRUE(timed) << error_chain(timed.error());
  // Timed, the child leads a group of its own, which is what the time-out kills.
  EXPECT_EQ(timed->stdout, "True False\n");
}

// Atomic, since the signal handler writes it and the test thread reads it.
std::atomic<int> g_sigint_count{0};
extern "C" void count_sigint(int) { g_sigint_count.fetch_add(1); }

TEST(ChildCommandTest, InterruptIsPassedToTimedChildAndDeliveredAfterwards) {
  // The counting handler is installed, and the previous one saved so the test can restore it at
  // the end.
  struct sigaction counting {};
  struct sigaction previous {};
  counting.sa_handler = count_sigint;
  ::sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGINT, &counting, &previous), 0);
  g_sigint_count = 0;

  // Interrupt only once the child runs, so the signal has a group to reach.
  TempDir dir;
  const fs::path started = dir / "started";
  // Waits for the file the child touches, then interrupts this process.
  std::thread interrupter([&] {
    (void)testing::wait_until([&] { return fs::exists(started); });
    ::kill(::getpid(), SIGINT);
  });
  const auto start = std::chrono::steady_clock::now();
  auto result = sh("touch '" + started.string() + "'; exec sleep 60").run_with_timeout(120s);
  interrupter.join();
  // Far below the sleep: the interrupt ended the child.
  EXPECT_LT(seconds_since(start), 30.0);
  // The interrupt reached the child's group, so sleep ended by SIGINT instead of the time-out.
  ASSERT_TRUE(result) << error_chain(result.error());
  EXPECT_EQ(result->status.debug(), "Signaled(2)");
  // Our own handler is back in place and saw the interrupt once.
  EXPECT_EQ(g_sigint_count.load(), 1);
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  // After the run the test's own handler is in place again.
  EXPECT_EQ(now.sa_handler, &count_sigint);
  ::sigaction(SIGINT, &previous, nullptr);
}

// Six threads, even indices untimed and odd ones timed. The argument after the script is $0, so
// each run prints its own index.
TEST(ChildCommandTest, ConcurrentRunsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> outputs(6);
  for (size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([i, &outputs] {
      auto command = plain("sh", {"-c", "sleep 0.1; echo $0", std::to_string(i)});
      auto result =
          i % 2 == 0 ? std::move(command).run() : std::move(command).run_with_timeout(10s);
      outputs[i] = result ? result->stdout : "error";
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], std::to_string(i) + "\n");
}

TEST(ChildCommandDeathTest, StdinSetToSomethingElseStopsTheProgram) {
  ProcessSpec spec("cat");
  spec.stdin_mode = Stdio::Null;
  // Setting stdin data on a spec whose stdin is already Null aborts with this message.
  EXPECT_DEATH((void)ChildCommand(std::move(spec)).with_stdin_data("x"), "stdin is already set");
}

}  // namespace
}  // namespace velk
