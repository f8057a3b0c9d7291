#include "app/cli/completions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "app/cli/command_table.h"
#include "support/required_program.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace velk {
namespace {

// A grammar whose texts hold every character that is syntax in one of the
// scripts: quotes, brackets, colons, backslashes, dollars and backquotes.
constexpr std::string_view kTrickyHelp = "Say 'hi' [now]: \\ $HOME `id` \"q\"";
constexpr std::array<std::string_view, 2> kModes{"fast", "slow"};
constexpr std::array kTrickySwitches{
    ArgSpec{.field = "loud", .long_name = "loud", .short_name = 'l', .help = kTrickyHelp},
    ArgSpec{.field = "help",
            .kind = ArgKind::Help,
            .long_name = "help",
            .short_name = 'h',
            .help = "Print help"},
};
constexpr std::array kRunArgs{
    ArgSpec{.field = "name",
            .kind = ArgKind::Option,
            .long_name = "name",
            .short_name = 'n',
            .value_name = "it's: a [name]",
            .help = kTrickyHelp},
    ArgSpec{.field = "mode",
            .kind = ArgKind::Positional,
            .value_name = "MODE",
            .required = true,
            .choices = kModes},
};
constexpr std::array kTrickyCommands{
    CommandSpec{.name = "run", .about = kTrickyHelp, .args = kRunArgs},
    CommandSpec{.name = "secret", .about = "Never offered", .hidden = true, .args = kRunArgs},
};
constexpr ProgramSpec kTricky{.name = "tricky",
                              .version = "0.1",
                              .about = "A grammar with awkward texts",
                              .switches = kTrickySwitches,
                              .commands = kTrickyCommands};

// The completions bash offers for the words, the last one being completed.
std::string bash_complete(const std::filesystem::path& script, const std::string& words) {
  auto result = testing::run_command(
      {"bash", "--norc", "--noprofile", "-c",
       "source \"$1\" || exit 9; COMP_WORDS=(" + words +
           "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _tricky; echo \"${COMPREPLY[*]}\"",
       "bash", script.string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

TEST(Completions, BashScriptOffersVisibleWordsOfEachCommand) {
  testing::TempDir dir;
  auto script = dir.write("tricky.bash", completion_script(kTricky, CompletionShell::Bash));
  struct Case {
    std::string words;
    std::string expected;
  } cases[] = {
      {"tricky ''", "-l --loud -h --help run\n"},
      {"tricky r", "run\n"},
      {"tricky --loud ''", "-l --loud -h --help run\n"},
      {"tricky run ''", "-n --name fast slow\n"},
      {"tricky run --name ''", "\n"},  // free text: left to the shell's default
      {"tricky secret s", "slow\n"},   // hidden, but its arguments complete once typed
      {"tricky unknown ''", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(bash_complete(script, c.words), c.expected) << c.words;
}

TEST(Completions, ZshScriptIsValidWithAwkwardTexts) {
  VELK_REQUIRE_PROGRAM("zsh");
  testing::TempDir dir;
  std::string text = completion_script(kTricky, CompletionShell::Zsh);
  auto script = dir.write("_tricky", text);
  auto syntax = testing::run_command({"zsh", "-n", script.string()});
  EXPECT_EQ(syntax.exit_code, 0) << syntax.output;
  // Loaded into a zsh with completion, it registers itself for the program.
  auto loaded = testing::run_command(
      {"zsh", "-f", "-c",
       "autoload -U compinit && compinit -u -D && source \"$1\" && print -r -- \"$_comps[tricky]\"",
       "zsh", script.string()});
  EXPECT_EQ(loaded.exit_code, 0) << loaded.output;
  EXPECT_EQ(loaded.output, "_tricky\n");
  EXPECT_NE(text.find("'[Say '\\''hi'\\'' \\[now\\]\\: \\\\ $HOME `id` \"q\"]"), std::string::npos)
      << text;
  // The hidden command is not offered, though its arguments complete once typed.
  EXPECT_EQ(text.find("'secret:"), std::string::npos) << text;
  EXPECT_NE(text.find("(secret)"), std::string::npos) << text;
}

TEST(Completions, PowerShellQuotesTextsAndGivesEveryResultATip) {
  std::string text = completion_script(kTricky, CompletionShell::Powershell);
  EXPECT_NE(text.find("@{ Text = '--loud'; Type = 'ParameterName'; Tip = 'Say ''hi'' [now]: \\ "
                      "$HOME `id` \"q\"' }"),
            std::string::npos)
      << text;
  // A completion result refuses an empty tip: a choice without help shows itself.
  EXPECT_NE(text.find("@{ Text = 'fast'; Type = 'ParameterValue'; Tip = 'fast' }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Never offered"), std::string::npos) << text;
}

TEST(Completions, GenerateCommandReportsAFailedWrite) {
  // Standard output on a full device: the script cannot be written.
  FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(full), STDOUT_FILENO);
  auto written = generate_completions_command(CompletionShell::Bash);
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(full);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace velk
