/*
 * Tests parse_command_line, which returns either a Cli or a ParserExit. A Cli holds the chosen
 * subcommand and the global flags; a ParserExit holds the text to print, its kind and its exit
 * code. Accepted lines are checked field by field. Usage errors must carry code 2, go to standard
 * error and match a fixed layout of message, optional tip and usage line. Help and version also
 * come back as a ParserExit, with code 0 on standard output. The last test ties each runnable
 * entry of the command table to the name command_name() gives the parsed command.
 */
#include "app/cli/parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/command_table.h"

namespace velk {
namespace {

// Takes the arguments by value so tests can pass braced lists. The lists hold only the words after
// the program name.
std::expected<Cli, ParserExit> parse(std::vector<std::string> args) {
  return parse_command_line(args);
}

// With tip t the expected text is the error: message line, a blank line, the two-space indented
// tip: t line, a blank line and the usage. With an empty tip, a single blank line stands between
// the message and Usage:.
std::string usage_error(std::string_view message, std::string_view tip, std::string_view usage) {
  std::string tip_block = tip.empty() ? "" : fmt::format("\n  tip: {}\n", tip);
  return fmt::format("error: {}\n{}\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                     tip_block, usage);
}

// The Cli fields after the command are no_update, force_update and testmode, in that order. -d is
// the short form of --no-update and -u of --force-update, and short flags may be bundled as -du.
// The course value of download may follow as the next word, after =, or glued to -c, and it may be
// empty or a lone dash; -dc takes its value from the next word. After --, a word starting with a
// dash is taken as a value.
TEST(Parser, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    Cli expected;
  } cases[] = {
      {{"courses"}, Cli{cli::Courses{}}},
      {{"--no-update", "courses"}, Cli{cli::Courses{}, true, false, false}},
      {{"-d", "-u", "courses"}, Cli{cli::Courses{}, true, true, false}},
      {{"-du", "courses"}, Cli{cli::Courses{}, true, true, false}},
      {{"--force-update", "courses"}, Cli{cli::Courses{}, false, true, false}},
      {{"--testmode", "courses"}, Cli{cli::Courses{}, false, false, true}},
      {{"download"}, Cli{cli::Download{}}},
      {{"download", "-c", "Ohjelmointi 1", "-d"}, Cli{cli::Download{"Ohjelmointi 1", true}}},
      {{"download", "--course", "c1"}, Cli{cli::Download{"c1", false}}},
      {{"download", "--course=c1"}, Cli{cli::Download{"c1", false}}},
      {{"download", "--course="}, Cli{cli::Download{"", false}}},
      {{"download", "-cc1"}, Cli{cli::Download{"c1", false}}},
      {{"download", "-c=c1"}, Cli{cli::Download{"c1", false}}},
      {{"download", "-dc", "c1"}, Cli{cli::Download{"c1", true}}},
      {{"download", "--currentdir", "--course", "-"}, Cli{cli::Download{"-", true}}},
      {{"exercises"}, Cli{cli::Exercises{}}},
      {{"exercises", "course 2"}, Cli{cli::Exercises{"course 2"}}},
      {{"login"}, Cli{cli::Login{false}}},
      {{"login", "-n"}, Cli{cli::Login{true}}},
      {{"logout"}, Cli{cli::Logout{}}},
      {{"organization", "--non-interactive"}, Cli{cli::Organization{true}}},
      {{"paste"}, Cli{cli::Paste{}}},
      {{"paste", "ex1"}, Cli{cli::Paste{"ex1"}}},
      {{"submit", "dir/ex 1"}, Cli{cli::Submit{"dir/ex 1"}}},
      {{"test"}, Cli{cli::Test{}}},
      {{"test", "--", "-odd"}, Cli{cli::Test{"-odd"}}},
      {{"test", "-"}, Cli{cli::Test{"-"}}},
      {{"test", ""}, Cli{cli::Test{""}}},
      {{"update", "-d"}, Cli{cli::Update{true}}},
      {{"fetchupdate"}, Cli{cli::Fetchupdate{}}},
      {{"cleartemp"}, Cli{cli::Cleartemp{}}},
      {{"elevateddownload"}, Cli{cli::Elevateddownload{}}},
      {{"--testmode", "elevatedupdate"}, Cli{cli::Elevatedupdate{}, false, false, true}},
      {{"generate-completions", "bash"}, Cli{cli::GenerateCompletions{CompletionShell::Bash}}},
      {{"generate-completions", "zsh"}, Cli{cli::GenerateCompletions{CompletionShell::Zsh}}},
      {{"generate-completions", "powershell"},
       Cli{cli::GenerateCompletions{CompletionShell::Powershell}}},
  };
  // The text streamed after an assertion is built only when that assertion fails, so error() is
  // read only when parsing did fail. Each Cli field is compared on its own so that a mismatch
  // names the field.
  for (const auto& c : cases) {
    auto got = parse(c.args);
    std::string line = fmt::format("{}", fmt::join(c.args, " "));
    ASSERT_TRUE(got.has_value()) << line << "\n" << got.error().text;
    EXPECT_EQ(got->command, c.expected.command) << line;
    EXPECT_EQ(got->no_update, c.expected.no_update) << line;
    EXPECT_EQ(got->force_update, c.expected.force_update) << line;
    EXPECT_EQ(got->testmode, c.expected.testmode) << line;
  }
}

// Among these cases, a global flag given after a subcommand gets a tip naming its long form.
// Hidden commands and switches are never suggested, and a close misspelling of a visible name gets
// a similar-name tip. Invalid UTF-8 is reported with the root usage, even when it comes after --.
TEST(Parser, UsageErrorsEndWithCodeTwo) {
  const std::string root = "velk [OPTIONS] <COMMAND>";
  const std::string completions =
      "velk generate_completions --[your shell] > /path/to/your/completions/folder";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string tip;
    std::string usage;
  } cases[] = {
      {{"-d"}, "A subcommand is required but one was not provided.", "", root},
      {{"frobnicate"}, "The subcommand 'frobnicate' wasn't recognized", "", root},
      {{"cours"},
       "The subcommand 'cours' wasn't recognized",
       "a similar subcommand exists: 'courses'",
       root},
      {{"donwload"},
       "The subcommand 'donwload' wasn't recognized",
       "a similar subcommand exists: 'download'",
       root},
      // Hidden subcommands are never suggested.
      {{"cleartmp"}, "The subcommand 'cleartmp' wasn't recognized", "", root},
      {{"--bogus", "courses"}, "unexpected argument '--bogus' found", "", root},
      {{"-x", "courses"}, "unexpected argument '-x' found", "", root},
      {{"-dä", "courses"}, "unexpected argument '-ä' found", "", root},
      {{"--", "courses"}, "unexpected argument '--' found", "", root},
      {{"--no-update=yes", "courses"},
       "unexpected value 'yes' for '--no-update' found; no more were expected",
       "",
       root},
      {{"-d", "-d", "courses"},
       "the argument '--no-update' cannot be used multiple times",
       "",
       root},
      {{"--currentdir", "download"}, "unexpected argument '--currentdir' found", "", root},
      {{"exercises", "--course", "c1"},
       "unexpected argument '--course' found",
       "",
       "velk exercises [COURSE]"},
      {{"download", "--no-update"},
       "unexpected argument '--no-update' found",
       "'--no-update' belongs to 'velk' itself: give it before the subcommand",
       "velk download [OPTIONS]"},
      {{"courses", "-u"},
       "unexpected argument '-u' found",
       "'--force-update' belongs to 'velk' itself: give it before the subcommand",
       "velk courses"},
      // A hidden switch is never named in a tip.
      {{"courses", "--testmode"}, "unexpected argument '--testmode' found", "", "velk courses"},
      {{"courses", "--version"},
       "unexpected argument '--version' found",
       "'--version' belongs to 'velk' itself: give it before the subcommand",
       "velk courses"},
      {{"download", "--cours", "c1"},
       "unexpected argument '--cours' found",
       "a similar argument exists: '--course'",
       "velk download [OPTIONS]"},
      {{"download", "-c"},
       "a value is required for '--course <course name>' but none was supplied",
       "",
       "velk download [OPTIONS]"},
      {{"download", "--course", "-d"},
       "a value is required for '--course <course name>' but none was supplied",
       "",
       "velk download [OPTIONS]"},
      {{"download", "-c", "a", "-c", "b"},
       "the argument '--course' cannot be used multiple times",
       "",
       "velk download [OPTIONS]"},
      {{"download", "-dd"},
       "the argument '--currentdir' cannot be used multiple times",
       "",
       "velk download [OPTIONS]"},
      {{"download", "stray"}, "unexpected argument 'stray' found", "", "velk download [OPTIONS]"},
      {{"download", "--currentdir=no"},
       "unexpected value 'no' for '--currentdir' found; no more were expected",
       "",
       "velk download [OPTIONS]"},
      {{"test", "a", "b"}, "unexpected argument 'b' found", "", "velk test [EXERCISE]"},
      {{"login", "-x"}, "unexpected argument '-x' found", "", "velk login [OPTIONS]"},
      {{"generate-completions"},
       "The following required argument was not provided: shell",
       "",
       completions},
      {{"generate-completions", "fish"},
       "invalid value 'fish' for '<SHELL>'\n  [possible values: bash, zsh, powershell]",
       "",
       completions},
      {{"generate-completions", "zhs"},
       "invalid value 'zhs' for '<SHELL>'\n  [possible values: bash, zsh, powershell]",
       "a similar value exists: 'zsh'",
       completions},
      {{"generate-completions", "bash", "zsh"}, "unexpected argument 'zsh' found", "", completions},
      {{"help", "frobnicate"},
       "The subcommand 'frobnicate' wasn't recognized",
       "",
       "velk help [COMMAND]"},
      {{"help", "courses", "extra"},
       "unexpected argument 'extra' found",
       "",
       "velk help [COMMAND]"},
      {{"\xff"}, "invalid UTF-8 was detected", "", root},
      {{"test", "ok", "--", "bad\xc3"}, "invalid UTF-8 was detected", "", root},
  };
  // Every failure must be a UsageError with exit code 2 written to standard error, and its whole
  // text must equal the layout built by usage_error.
  for (const auto& c : cases) {
    auto got = parse(c.args);
    std::string line = fmt::format("{}", fmt::join(c.args, " "));
    ASSERT_FALSE(got.has_value()) << line;
    EXPECT_EQ(got.error().kind, ParserExit::Kind::UsageError) << line;
    EXPECT_EQ(got.error().exit_code(), 2) << line;
    EXPECT_TRUE(got.error().to_stderr()) << line;
    EXPECT_EQ(got.error().text, usage_error(c.message, c.tip, c.usage)) << line;
  }
}

// An empty command line prints the same text as --help, but as a usage error, so it exits with
// code 2 where --help exits with 0.
TEST(Parser, NoArgumentsAnswerWithTheHelpAsAUsageError) {
  auto got = parse({});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ParserExit::Kind::UsageError);
  EXPECT_EQ(got.error().exit_code(), 2);
  EXPECT_EQ(got.error().text, parse({"--help"}).error().text);
}

TEST(Parser, HelpAndVersionEndWithCodeZeroOnStandardOutput) {
  // Help texts are taken from the parser itself, since only their first lines are checked at the
  // end. Help comes back on the error side of the result.
  auto root_help = parse({"--help"}).error().text;
  auto download_help = parse({"download", "--help"}).error().text;
  struct Case {
    std::vector<std::string> args;
    ParserExit::Kind kind;
    std::string text;
  } cases[] = {
      {{"--version"}, ParserExit::Kind::Version, "velk 1.1.2\n"},
      {{"-V"}, ParserExit::Kind::Version, "velk 1.1.2\n"},
      // The first of help and version wins, before the subcommand is looked at.
      {{"-V", "--help"}, ParserExit::Kind::Version, "velk 1.1.2\n"},
      {{"--version", "frobnicate"}, ParserExit::Kind::Version, "velk 1.1.2\n"},
      {{"-h"}, ParserExit::Kind::Help, root_help},
      {{"-dh"}, ParserExit::Kind::Help, root_help},
      {{"help"}, ParserExit::Kind::Help, root_help},
      {{"download", "-h"}, ParserExit::Kind::Help, download_help},
      {{"download", "-c", "x", "--help"}, ParserExit::Kind::Help, download_help},
      {{"help", "download"}, ParserExit::Kind::Help, download_help},
  };
  // Each case must exit with code 0 on standard output, with the kind of the first help or version
  // flag met. For example, -dh sets no-update and still ends in root help.
  for (const auto& c : cases) {
    auto got = parse(c.args);
    std::string line = fmt::format("{}", fmt::join(c.args, " "));
    ASSERT_FALSE(got.has_value()) << line;
    EXPECT_EQ(got.error().kind, c.kind) << line;
    EXPECT_EQ(got.error().exit_code(), 0) << line;
    EXPECT_FALSE(got.error().to_stderr()) << line;
    EXPECT_EQ(got.error().text, c.text) << line;
  }
  EXPECT_TRUE(root_help.starts_with("Client for downloading")) << root_help;
  EXPECT_TRUE(download_help.starts_with("Download exercises for a course\n")) << download_help;
}

// help shows a hidden subcommand's text, even though hidden subcommands are never suggested in
// usage errors.
TEST(Parser, HelpOfHiddenSubcommandsIsThere) {
  auto got = parse({"help", "cleartemp"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, ParserExit::Kind::Help);
  EXPECT_EQ(got.error().text,
            "Removes tempfiles. Administator rights needed\n\nUsage: velk cleartemp\n\nOptions:\n"
            "  -h, --help  Print help\n");
}

TEST(CommandTable, NamesFollowTheParsedCommand) {
  // `command_name` relies on the order of the table matching the variant.
  for (const auto& command : velk_program().commands) {
    // Only entries whose role is Run are parsed. generate-completions gets a shell argument
    // because without one it is a usage error.
    if (command.role != CommandRole::Run) continue;
    std::vector<std::string> args{std::string(command.name)};
    if (command.name == "generate-completions") args.emplace_back("zsh");
    auto got = parse(args);
    ASSERT_TRUE(got.has_value()) << command.name;
    // Parsing the bare name must succeed, and command_name must give back exactly that table name.
    EXPECT_EQ(command_name(got->command), command.name);
  }
}

}  // namespace
}  // namespace velk
