/*
 * Checks the help text rendered from the program's command table: the root page, several
 * subcommand pages and the column of one switch. render_help takes the program and either a null
 * command for the root page or a command found by find_command. Each expected text is compared in
 * full, so any change to a description, ordering, usage line or column width shows up here.
 */
#include "app/cli/help.h"

#include <gtest/gtest.h>

#include "app/cli/command_table.h"

namespace velk {
namespace {

TEST(Help, RootHelpListsTheVisibleCommandsAndSwitchesOnly) {
  const auto& program = velk_program();
  std::string help = render_help(program, nullptr);
  // Names in each section are padded to a shared column width; help is listed after the other
  // commands, and the options section ends with help and version.
  EXPECT_EQ(help,
            "Client for downloading, testing and submitting exercises through the Skelvo and "
            "Ardune systems.\n"
            "\n"
            "Usage: velk [OPTIONS] <COMMAND>\n"
            "\n"
            "Commands:\n"
            "  courses       List the available courses\n"
            "  download      Download exercises for a course\n"
            "  exercises     List the exercises for a specific course\n"
            "  login         Login to VELK server\n"
            "  logout        Logout from VELK server\n"
            "  organization  Change organization\n"
            "  paste         Submit exercise to VELK pastebin\n"
            "  submit        Submit exercises to VELK server\n"
            "  test          Run local exercise tests\n"
            "  update        Updates course exercises\n"
            "  help          Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -d, --no-update     Disable auto-update temporarily\n"
            "  -u, --force-update  Force auto-update to run\n"
            "  -h, --help          Print help\n"
            "  -V, --version       Print version\n");
  // These hidden commands and switches are in the table but must not appear anywhere on the root
  // page.
  for (const char* hidden : {"testmode", "fetchupdate", "cleartemp", "elevateddownload",
                             "elevatedupdate", "generate-completions"}) {
    EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
  }
}

TEST(Help, SubcommandPages) {
  const auto& program = velk_program();
  struct Case {
    std::string_view command;
    std::string expected;
  } cases[] = {
      {"download",
       "Download exercises for a course\n\nUsage: velk download [OPTIONS]\n\nOptions:\n"
       "  -c, --course <course name>  If set, the exercises of this course are downloaded. If "
       "not set, the selection is done from an interactive menu\n"
       "  -d, --currentdir            If set, exercises are downloaded to the current working "
       "directory\n"
       "  -h, --help                  Print help\n"},
      {"exercises",
       "List the exercises for a specific course\n\nUsage: velk exercises [COURSE]\n\n"
       "Arguments:\n"
       "  [COURSE]  If set, the exercises of this course are listed. If not set, the selection "
       "is done from an interactive menu\n\nOptions:\n  -h, --help  Print help\n"},
      // A positional without help text shows its name alone.
      {"test",
       "Run local exercise tests\n\nUsage: velk test [EXERCISE]\n\nArguments:\n  [EXERCISE]\n\n"
       "Options:\n  -h, --help  Print help\n"},
      // The usage line is replaced; the choices show in place of a help text.
      {"generate-completions",
       "Generate completion scripts for command line usage\n\n"
       "Usage: velk generate_completions --[your shell] > /path/to/your/completions/folder\n\n"
       "Arguments:\n  <SHELL>  [possible values: bash, zsh, powershell]\n\n"
       "Options:\n  -h, --help  Print help\n"},
  };
  for (const auto& c : cases) {
    // Each page shows the description, the usage line, any arguments and the options, in that
    // order.
    EXPECT_EQ(render_help(program, find_command(program, c.command)), c.expected) << c.command;
  }
}

TEST(Help, SwitchWithoutShortNameKeepsTheColumn) {
  // The hidden test-mode switch is the table's only one without a short name.
  const ArgSpec& testmode = *find_long(velk_program().switches, "testmode");
  // The four blanks stand where a short name and its comma would be, so the long name lines up
  // with the other switches.
  EXPECT_EQ(help_column(testmode), "    --testmode");
}

}  // namespace
}  // namespace velk
