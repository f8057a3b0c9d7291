/*
 * Tests the Python 3 runner: parsing the version the interpreter prints, the minimum-version and
 * out-of-date checks, choosing an interpreter from the environment, the command each interpreter
 * kind builds, and running the module in an exercise. The run tests use fake_interpreter, a shell
 * script that answers only the exact version query. On any other call it prints its arguments,
 * working directory and input, then exits 1, so a run's stdout shows what the runner passed.
 * WarningCapture swaps in a warning receiver for its lifetime and LogCapture collects log lines,
 * so each run's warnings and logs can be counted and matched.
 */
#include "plugins/python3/python3_module.h"

#include <gtest/gtest.h>

#include "plugins/fixture_exercise.h"
#include "support/log_capture.h"
#include "support/plugin_record_printers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "util/file_util.h"

namespace velk {

// A failed comparison shows the fields, not the records' bytes.
inline void PrintTo(const PythonVersion& version, std::ostream* os) { *os << version.text(); }
// The kind is printed as its integer value and the path through gtest's own printer.
inline void PrintTo(const PythonInterpreter& interpreter, std::ostream* os) {
  *os << "PythonInterpreter{kind: " << static_cast<int>(interpreter.kind)
      << ", path: " << ::testing::PrintToString(interpreter.path) << "}";
}

namespace {

namespace fs = std::filesystem;
using K = Python3RunError::Kind;

// An interpreter that answers the version query with `version_output` (a
// printf format) after checking that it got exactly the query, and that
// otherwise prints its arguments, its directory and its input, then fails.
PythonInterpreter fake_interpreter(const testing::TempDir& dir, std::string_view version_output,
                                   int version_exit = 0) {
  // The query branch exits 9 unless it got exactly two arguments with kPythonVersionQuery second,
  // so a changed query fails the version step. version_output lands inside printf's single quotes,
  // so callers pass backslash-n escapes that printf turns into newlines. version_exit lets a test
  // make the query itself fail.
  const std::string script = fmt::format(
      "#!/bin/sh\n"
      "if [ \"$1\" = -c ]; then\n"
      "  [ $# = 2 ] && [ \"$2\" = '{}' ] || exit 9\n"
      "  printf '{}'; exit {}\n"
      "fi\n"
      "echo \"$@\"; pwd; cat; exit 1\n",
      kPythonVersionQuery, version_output, version_exit);
  const fs::path path = testing::write_executable(dir / "bin/python", script);
  // CustomPath makes the runner call this script by its path rather than choosing an interpreter
  // itself.
  return PythonInterpreter{PythonInterpreter::Kind::CustomPath, path.string()};
}

// Installs a receiver that appends each warning to `warnings`, and puts the previous receiver back
// on destruction. Copying is deleted because the installed lambda captures this, so only this
// object collects and restores.
class WarningCapture {
 public:
  WarningCapture()
      : previous_(set_warning_receiver([this](std::string_view w) { warnings.emplace_back(w); })) {}
  ~WarningCapture() { set_warning_receiver(std::move(previous_)); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  std::vector<std::string> warnings;

 private:
  // The receiver returned by set_warning_receiver when this capture was made.
  WarningReceiver previous_;
};

// Only the first three lines are read. Lines may end in a carriage return and newline, blanks
// around a number and a leading + are accepted, and further lines are ignored. Each part must fit
// an unsigned 32-bit value, so 4294967295 passes while 4294967296 fails below.
TEST(PythonVersionTest, TheFirstThreeLinesAreTheVersion) {
  const struct {
    std::string output;
    PythonVersion version;
  } found[] = {
      {"3\n12\n1\n", {3, 12, 1}},
      {"3\r\n12\r\n1\r\n", {3, 12, 1}},
      {" 3 \n\t+12\n1", {3, 12, 1}},
      {"3\n12\n1\nextra\nlines", {3, 12, 1}},
      {"4294967295\n0\n0\n", {4294967295u, 0, 0}},
  };
  for (const auto& c : found) {
    const auto version = parse_python_version_output(c.output);
    ASSERT_TRUE(version.has_value()) << c.output;
    EXPECT_EQ(*version, c.version) << c.output;
  }

  // Lines are parsed in order, and the first bad one fails at once with VersionParseError, even in
  // one-line output such as a lone "+". Only output that runs out of lines before three parts
  // gives VersionPrintError. An empty third line is parsed as an empty string, not treated as a
  // missing line.
  const struct {
    std::string output;
    std::string message;
    K kind;
  } failures[] = {
      {"", "Unexpected output when trying to print Python version: ", K::VersionPrintError},
      {"3\n12\n", "Unexpected output when trying to print Python version: 3\n12\n",
       K::VersionPrintError},
      {"3\n12\n\n",
       "Failed to parse Python version from 3\n12\n\n: cannot parse integer from empty string",
       K::VersionParseError},
      {"3\nx\n0\n", "Failed to parse Python version from 3\nx\n0\n: invalid digit found in string",
       K::VersionParseError},
      {"Python 3.11\n",
       "Failed to parse Python version from Python 3.11\n: invalid digit found in string",
       K::VersionParseError},
      {"3\n-1\n0\n",
       "Failed to parse Python version from 3\n-1\n0\n: invalid digit found in string",
       K::VersionParseError},
      {"+\n", "Failed to parse Python version from +\n: invalid digit found in string",
       K::VersionParseError},
      {"4294967296\n0\n0\n",
       "Failed to parse Python version from 4294967296\n0\n0\n: number too large to fit in target "
       "type",
       K::VersionParseError},
  };
  for (const auto& c : failures) {
    const auto version = parse_python_version_output(c.output);
    ASSERT_FALSE(version.has_value()) << c.output;
    EXPECT_EQ(version.error().kind(), c.kind) << c.output;
    EXPECT_EQ(error_chain(version.error()), c.message);
  }
}

// An unset minimum is 0.0.0, and a missing minor or patch counts as 0, so 3.10 becomes 3.10.0 and
// 3 with patch 4 becomes 3.0.4. The out-of-date warning appears for anything below 3.7.0 and names
// both versions; 3.7.0 itself gets none.
TEST(PythonVersionTest, MinimumFromTheSettingsAndTheOutOfDateWarning) {
  VelkProjectYml settings;
  EXPECT_EQ(minimum_python_version_of(settings), (PythonVersion{0, 0, 0}));
  settings.minimum_python_version = PythonVer{3, 10, std::nullopt};
  EXPECT_EQ(minimum_python_version_of(settings), (PythonVersion{3, 10, 0}));
  settings.minimum_python_version = PythonVer{3, std::nullopt, 4};
  EXPECT_EQ(minimum_python_version_of(settings), (PythonVersion{3, 0, 4}));
  EXPECT_EQ((PythonVersion{3, 10, 0}).text(), "3.10.0");

  EXPECT_EQ(outdated_python_warning({3, 6, 9}),
            "Your Python is out of date. Minimum maintained release is 3.7.0,your Python version "
            "was detected as 3.6.9. Updating to a newer release is recommended.");
  EXPECT_TRUE(outdated_python_warning({2, 99, 99}).has_value());
  EXPECT_FALSE(outdated_python_warning({3, 7, 0}).has_value());
  EXPECT_FALSE(outdated_python_warning({4, 0, 0}).has_value());
}

// A custom path from the environment wins even when the file does not exist. A conda path is used
// only if its file exists; otherwise plain python3 from the search path is used. Each choice logs
// exactly one debug line under the plugin's target.
TEST(PythonInterpreterTest, ChoiceFromTheEnvironment) {
  const testing::TempDir dir;
  // An empty file is enough for the conda path to count as existing; missing is never created.
  const fs::path conda = dir.write("conda/python", "");
  const fs::path missing = dir / "missing/python";
  using IK = PythonInterpreter::Kind;
  const struct {
    std::optional<std::string> custom;
    std::optional<std::string> conda;
    IK kind;
    std::string path;
    std::string log;
  } cases[] = {
      {"/opt/py", conda.string(), IK::CustomPath, "/opt/py",
       "using Python from environment variable VELKIT_PYTHON_EXEC=/opt/py"},
      {missing.string(), std::nullopt, IK::CustomPath, missing.string(),
       "using Python from environment variable VELKIT_PYTHON_EXEC=" + missing.string()},
      {std::nullopt, conda.string(), IK::CondaPath, conda.string(), "detected conda"},
      {std::nullopt, missing.string(), IK::PlainPython3, "", "using python3 from the search path"},
      {std::nullopt, std::nullopt, IK::PlainPython3, "", "using python3 from the search path"},
  };
  for (const auto& c : cases) {
    const testing::LogCapture capture(LogLevel::Debug);
    EXPECT_EQ(choose_python_interpreter(c.custom, c.conda), (PythonInterpreter{c.kind, c.path}));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[0].target, "velkit_python3::plugin");
    EXPECT_EQ(lines[0].message, c.log);
  }
}

// Custom and conda paths become the program exactly as given, space included, with no arguments,
// and the Windows launcher runs py -3. Every kind pipes stdout and stderr and sets an explicit
// environment whose last entry sets LANG to en_US.UTF-8.
TEST(PythonInterpreterTest, CommandsOfEachKind) {
  using IK = PythonInterpreter::Kind;
  const struct {
    IK kind;
    std::string path;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {IK::CustomPath, "/opt/my python", "/opt/my python", {}},
      {IK::CondaPath, "/conda/python", "/conda/python", {}},
      {IK::WindowsLauncher, "", "py", {"-3"}},
      {IK::PlainPython3, "", "python3", {}},
  };
  for (const auto& c : cases) {
    const ChildCommand command = PythonInterpreter{c.kind, c.path}.command();
    EXPECT_EQ(command.spec().program, c.program);
    EXPECT_EQ(command.spec().arguments, c.arguments);
    EXPECT_EQ(command.spec().stdout_mode, Stdio::Piped);
    EXPECT_EQ(command.spec().stderr_mode, Stdio::Piped);
    ASSERT_TRUE(command.spec().environment.has_value());
    EXPECT_EQ(command.spec().environment->back(),
              (std::pair<std::string, std::string>("LANG", "en_US.UTF-8")));
  }
}

// The fake's stdout shows that the runner passed -m velk plus the extra argument, ran in the
// canonical exercise directory, and fed stdin_data without adding a newline. Version 3.12.1 raises
// no warning.
TEST(Python3ModuleTest, RunsTheModuleInTheCanonicalDirectoryWithItsInput) {
  const testing::TempDir dir;
  const auto interpreter = fake_interpreter(dir, "3\\n12\\n1\\n");
  // sub must exist, since canonicalizing ex/sub/.. needs every component to be present.
  fs::create_directories(dir / "ex/sub");
  const testing::LogCapture capture(LogLevel::Trace);
  const WarningCapture warnings;
  auto output = run_python3_module_with(
      interpreter, dir / "ex/sub/..",
      {.extra_arguments = {"--wait-for-secret"}, .stdin_data = "the input", .timeout = {}});
  ASSERT_TRUE(output.has_value()) << error_chain(output.error());
  const fs::path canonical = fs::canonical(dir / "ex");
  EXPECT_EQ(output->stdout, "-m velk --wait-for-secret\n" + canonical.string() + "\nthe input");
  // The fake exits 1 on every call except the query, and the runner hands that status back in the
  // output instead of failing.
  EXPECT_EQ(output->status, ExitStatus::exited(1));
  EXPECT_TRUE(warnings.warnings.empty());
  EXPECT_TRUE(capture.contains("running velk command at " + canonical.string()));
  EXPECT_TRUE(capture.contains("stdout: -m velk --wait-for-secret"));

  // Without input the module gets no extra argument.
  auto plain = run_python3_module_with(
      interpreter, dir / "ex",
      {.extra_arguments = {}, .stdin_data = {}, .timeout = TestTimeout{5, 0}});
  // Only the start is compared, leaving the rest of stdout unpinned; this run also sets a timeout.
  ASSERT_TRUE(plain.has_value()) << error_chain(plain.error());
  EXPECT_TRUE(plain->stdout.starts_with("-m velk\n" + canonical.string() + "\n")) << plain->stdout;
}

TEST(Python3ModuleTest, VersionCheckAgainstTheExercisesMinimum) {
  const struct {
    std::string version_output;
    std::string settings;
    std::optional<std::string> error;
    bool warned;
  } cases[] = {
      {"3\\n9\\n18\\n", "minimum_python_version: \"3.10\"\n",
       "Python version found is too old: minimum major version required is 3.10.0, but found "
       "3.9.18",
       false},
      {"3\\n6\\n9\\n", "", std::nullopt, true},
      {"3\\n0\\n0\\n", "minimum_python_version: \"3\"\n", std::nullopt, true},
      {"3\\n10\\n0\\n", "minimum_python_version: \"3.10\"\n", std::nullopt, false},
      {"2\\n7\\n18\\n", "minimum_python_version: \"3.0.1\"\n",
       "Python version found is too old: minimum major version required is 3.0.1, but found 2.7.18",
       true},
      {"3\\n12\\n", "", "Unexpected output when trying to print Python version: 3\n12\n", false},
  };
  for (const auto& c : cases) {
    const testing::TempDir dir;
    const auto interpreter = fake_interpreter(dir, c.version_output);
    dir.write("ex/.velkproject.yml", c.settings);
    const WarningCapture warnings;
    auto output = run_python3_module_with(interpreter, dir / "ex", {});
    if (c.error) {
      ASSERT_FALSE(output.has_value()) << c.version_output;
      EXPECT_EQ(error_chain(output.error()), *c.error);
    } else {
      ASSERT_TRUE(output.has_value()) << error_chain(output.error());
    }
    EXPECT_EQ(warnings.warnings.size(), c.warned ? 1u : 0u) << c.version_output;
  }
}

TEST(Python3ModuleTest, FailuresBeforeTheModuleRuns) {
  const testing::TempDir dir;
  fs::create_directories(dir / "ex");
  const fs::path missing = dir / "no/python";
  // The command text then shows no changed variable.
  const testing::ScopedEnv lang("LANG", "en_US.UTF-8");
  {
    // A missing custom interpreter fails the version query. The error is the Velk variant holding
    // a NotFound ChildCommandError, and its text quotes the query command.
    auto output = run_python3_module_with({PythonInterpreter::Kind::CustomPath, missing.string()},
                                          dir / "ex", {});
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind(), K::Velk);
    const ChildCommandError* command = output.error().framework_error()->child_command_error();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::NotFound);
    EXPECT_EQ(error_chain(output.error()),
              "Error: Failed to run command: The executable for command " + missing.string() +
                  " -c 'import sys; print(sys.version_info.major); print(sys.version_info.minor); "
                  "print(sys.version_info.micro);' could not be found. Please make sure you have "
                  "installed it correctly.: No such file or directory (os error 2)");
  }
  {
    // A query that exits 4 is a Failed command error that keeps the printed stdout, even though
    // that output would parse.
    const auto failing = fake_interpreter(dir, "3\\n12\\n0\\n", 4);
    auto output = run_python3_module_with(failing, dir / "ex", {});
    ASSERT_FALSE(output.has_value());
    const ChildCommandError* command = output.error().framework_error()->child_command_error();
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->kind(), ChildCommandError::Kind::Failed);
    EXPECT_EQ(command->stdout_text(), "3\n12\n0\n");
  }
  {
    const auto fine = fake_interpreter(dir, "3\\n12\\n0\\n");
    // A missing exercise directory fails canonicalization, and the error reports the path as
    // given.
    auto output = run_python3_module_with(fine, dir / "gone", {});
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind(), K::Canonicalize);
    EXPECT_EQ(error_chain(output.error()), "Failed to canonicalize path " +
                                               (dir / "gone").string() +
                                               ": No such file or directory (os error 2)");
  }
  {
    const auto fine = fake_interpreter(dir, "3\\n12\\n0\\n");
    // An unparsable timeout value in the settings gives a YamlDeserialize framework error wrapped
    // in the Velk variant.
    dir.write("bad/.velkproject.yml", "tests_timeout_ms: soon\n");
    auto output = run_python3_module_with(fine, dir / "bad", {});
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind(), K::Velk);
    EXPECT_EQ(output.error().framework_error()->kind(), FrameworkError::Kind::YamlDeserialize);
  }
}

}  // namespace
}  // namespace velk
