/*
 * Holds the command-line grammar as constexpr tables: the argument lists of each command, the
 * kCommands table with a build function per runnable command, and the root ProgramSpec returned by
 * velk_program. Parsing, help and completion code all read these same tables. After an ArgValues
 * has been filled and checked against a command's args, that command's build function turns the
 * values into a CliCommand. The lookup helpers at the end search linearly and return pointers into
 * the static tables, which live for the whole program. The order of kCommands is tied to the
 * alternatives of CliCommand through the index-based command_name.
 */
#include "app/cli/command_table.h"

#include <algorithm>
#include <array>

#include "util/invariant.h"

namespace velk {

// Linear search, so a field recorded twice by set_flag still reads true, and a field never set
// reads false.
bool ArgValues::flag(std::string_view field) const {
  return std::ranges::find(flags_, field) != flags_.end();
}

// Returns the first value stored for the field, so if set_text ran twice for one field the earlier
// value wins; the optional holds its own copy of the string.
std::optional<std::string> ArgValues::text(std::string_view field) const {
  for (const auto& [name, value] : texts_) {
    if (name == field) return value;
  }
  return std::nullopt;
}

// Checks both lists, so Flag fields and Option or Positional fields count alike; a text set to an
// empty string still counts as given.
bool ArgValues::has(std::string_view field) const { return flag(field) || text(field).has_value(); }

namespace {

// Placed in every argument table so each command answers -h and --help.
constexpr ArgSpec kHelp{.field = "help",
                        .kind = ArgKind::Help,
                        .long_name = "help",
                        .short_name = 'h',
                        .help = "Print help"};

// Switches of the root command; entries without a kind default to ArgKind::Flag, so none of them
// takes a value even where a value name is set. The hidden testmode entry is left out of help and
// completions.
constexpr std::array kRootSwitches{
    ArgSpec{.field = "no_update",
            .long_name = "no-update",
            .short_name = 'd',
            .value_name = "NO_UPDATE",
            .help = "Disable auto-update temporarily"},
    ArgSpec{.field = "force_update",
            .long_name = "force-update",
            .short_name = 'u',
            .value_name = "FORCE_UPDATE",
            .help = "Force auto-update to run"},
    ArgSpec{.field = "testmode",
            .long_name = "testmode",
            .value_name = "TESTMODE",
            .help = "Only for internal testing, disables server connection",
            .hidden = true},
    kHelp,
    ArgSpec{.field = "version",
            .kind = ArgKind::Version,
            .long_name = "version",
            .short_name = 'V',
            .help = "Print version"},
};

// For commands whose only argument is help.
constexpr std::array kNoArgs{kHelp};

// Here -d means currentdir while the root table uses -d for no-update; find_short searches one
// span at a time, so each table's letters are looked up on their own.
constexpr std::array kDownloadArgs{
    ArgSpec{.field = "course",
            .kind = ArgKind::Option,
            .long_name = "course",
            .short_name = 'c',
            .value_name = "course name",
            .help = "If set, the exercises of this course are downloaded. If not set, the "
                    "selection is done from an interactive menu"},
    ArgSpec{.field = "currentdir",
            .long_name = "currentdir",
            .short_name = 'd',
            .value_name = "CURRENTDIR",
            .help = "If set, exercises are downloaded to the current working directory"},
    kHelp,
};

// The course is a bare word here but an Option (-c/--course) in download; not being required,
// usage shows it as [COURSE] and build receives an empty optional when it is absent.
constexpr std::array kExercisesArgs{
    ArgSpec{.field = "course",
            .kind = ArgKind::Positional,
            .value_name = "COURSE",
            .help = "If set, the exercises of this course are listed. If not set, the selection "
                    "is done from an interactive menu"},
    kHelp,
};

constexpr std::array kNonInteractiveArgs{
    ArgSpec{.field = "non_interactive",
            .long_name = "non-interactive",
            .short_name = 'n',
            .value_name = "NON_INTERACTIVE",
            .help = "Initiates the non-interactive mode"},
    kHelp,
};

// Shared by paste, submit and test; the DirPath hint makes the zsh script complete directories for
// the exercise.
constexpr std::array kExerciseArgs{
    ArgSpec{.field = "exercise",
            .kind = ArgKind::Positional,
            .value_name = "EXERCISE",
            .value_hint = ValueHint::DirPath},
    kHelp,
};

constexpr std::array kUpdateArgs{
    ArgSpec{.field = "currentdir",
            .long_name = "currentdir",
            .short_name = 'd',
            .value_name = "CURRENTDIR",
            .help = "If set, exercises in the current working directory are updated"},
    kHelp,
};

// Same order as `CompletionShell`.
constexpr std::array<std::string_view, 3> kShellNames{"bash", "zsh", "powershell"};

// The shell is required and limited to kShellNames, which is what lets required_text and
// shell_named below treat a missing or unknown name as impossible.
constexpr std::array kGenerateCompletionsArgs{
    ArgSpec{.field = "shell",
            .kind = ArgKind::Positional,
            .value_name = "SHELL",
            .required = true,
            .choices = kShellNames},
    kHelp,
};

// Its positional is completed with subcommand names rather than choices, because the command using
// it has CommandRole::Help.
constexpr std::array kHelpArgs{
    ArgSpec{.field = "command",
            .kind = ArgKind::Positional,
            .value_name = "COMMAND",
            .help = "The subcommand whose help to print"},
    kHelp,
};

// The parser only builds a command once its arguments passed the table's
// checks, so a required value is always there.
std::string required_text(const ArgValues& values, std::string_view field) {
  auto value = values.text(field);
  if (!value) invariant_failed("this should never fail");
  return *value;
}

// Maps a name to the enumerator at the same index, e.g. "zsh" sits at index 1 and becomes
// static_cast<CompletionShell>(1); this rests on the order noted on kShellNames.
CompletionShell shell_named(std::string_view name) {
  for (std::size_t i = 0; i < kShellNames.size(); ++i) {
    if (kShellNames[i] == name) return static_cast<CompletionShell>(i);
  }
  // Reached only for a name outside kShellNames, which the choices on the shell argument exclude.
  invariant_failed("this should never fail");
}

// One entry per subcommand in the order of CliCommand's alternatives, with help last and without a
// build function, since it never becomes a CliCommand. Adding, removing or reordering an entry
// needs the same change in CliCommand, or command_name returns the wrong name; the static_assert
// below checks only the count.
constexpr std::array kCommands{
    CommandSpec{.name = "courses",
                .about = "List the available courses",
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Courses{}; }},
    CommandSpec{.name = "download",
                .about = "Download exercises for a course",
                .args = kDownloadArgs,
                .build = [](const ArgValues& v) -> CliCommand {
                  // The course is optional, so an absent -c passes std::nullopt through to the
                  // command.
                  return cli::Download{v.text("course"), v.flag("currentdir")};
                }},
    CommandSpec{
        .name = "exercises",
        .about = "List the exercises for a specific course",
        .args = kExercisesArgs,
        .build = [](const ArgValues& v) -> CliCommand { return cli::Exercises{v.text("course")}; }},
    CommandSpec{.name = "login",
                .about = "Login to VELK server",
                .args = kNonInteractiveArgs,
                .build = [](const ArgValues& v) -> CliCommand {
                  return cli::Login{v.flag("non_interactive")};
                }},
    CommandSpec{.name = "logout",
                .about = "Logout from VELK server",
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Logout{}; }},
    CommandSpec{.name = "organization",
                .about = "Change organization",
                .args = kNonInteractiveArgs,
                .build = [](const ArgValues& v) -> CliCommand {
                  return cli::Organization{v.flag("non_interactive")};
                }},
    CommandSpec{
        .name = "paste",
        .about = "Submit exercise to VELK pastebin",
        .args = kExerciseArgs,
        .build = [](const ArgValues& v) -> CliCommand { return cli::Paste{v.text("exercise")}; }},
    CommandSpec{
        .name = "submit",
        .about = "Submit exercises to VELK server",
        .args = kExerciseArgs,
        .build = [](const ArgValues& v) -> CliCommand { return cli::Submit{v.text("exercise")}; }},
    CommandSpec{
        .name = "test",
        .about = "Run local exercise tests",
        .args = kExerciseArgs,
        .build = [](const ArgValues& v) -> CliCommand { return cli::Test{v.text("exercise")}; }},
    CommandSpec{.name = "update",
                .about = "Updates course exercises",
                .args = kUpdateArgs,
                .build = [](const ArgValues& v) -> CliCommand {
                  return cli::Update{v.flag("currentdir")};
                }},
    CommandSpec{.name = "fetchupdate",
                .about = "Finishes the autoupdater. Administator rights needed",
                .hidden = true,
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Fetchupdate{}; }},
    CommandSpec{.name = "cleartemp",
                .about = "Removes tempfiles. Administator rights needed",
                .hidden = true,
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Cleartemp{}; }},
    CommandSpec{.name = "elevateddownload",
                .about = "Downloads course from the tempfile. Administator rights needed",
                .hidden = true,
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Elevateddownload{}; }},
    CommandSpec{.name = "elevatedupdate",
                .about = "updates course from the tempfile. Administator rights needed",
                .hidden = true,
                .args = kNoArgs,
                .build = [](const ArgValues&) -> CliCommand { return cli::Elevatedupdate{}; }},
    CommandSpec{
        .name = "generate-completions",
        .about = "Generate completion scripts for command line usage",
        .hidden = true,
        .args = kGenerateCompletionsArgs,
        .usage = "velk generate_completions --[your shell] > /path/to/your/completions/folder",
        .build = [](const ArgValues& v) -> CliCommand {
          // Both helpers end in invariant_failed rather than returning a fallback shell.
          return cli::GenerateCompletions{shell_named(required_text(v, "shell"))};
        }},
    CommandSpec{.name = "help",
                .about = "Print this message or the help of the given subcommand(s)",
                .args = kHelpArgs,
                .role = CommandRole::Help},
};

// The root of the grammar; velk_program hands out references to this one static instance.
constexpr ProgramSpec kProgram{
    .name = "velk",
    .version = VELK_VERSION,
    .about =
        "Client for downloading, testing and submitting exercises through the Skelvo and "
        "Ardune systems.",
    .switches = kRootSwitches,
    .commands = kCommands,
};

}  // namespace

const ProgramSpec& velk_program() { return kProgram; }

// The alternatives of `CliCommand` are in the order of the table.
static_assert(std::variant_size_v<CliCommand> + 1 == kCommands.size());

// Uses the variant's active index as a row of kCommands, e.g. a Download value has index 1 and
// yields "download"; the trailing help row is never reached this way.
std::string_view command_name(const CliCommand& command) { return kCommands[command.index()].name; }

// Linear, case-sensitive exact match over all commands, hidden ones included; the pointer refers
// into the program's command span.
const CommandSpec* find_command(const ProgramSpec& program, std::string_view name) {
  for (const auto& command : program.commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

const ArgSpec* find_long(std::span<const ArgSpec> args, std::string_view name) {
  for (const auto& arg : args) {
    // The emptiness check keeps an empty search name from matching an argument that has no long
    // name, such as a positional.
    if (!arg.long_name.empty() && arg.long_name == name) return &arg;
  }
  return nullptr;
}

const ArgSpec* find_short(std::span<const ArgSpec> args, char name) {
  for (const auto& arg : args) {
    // Likewise, searching for '\0' never hits an argument that has no short letter.
    if (arg.short_name != '\0' && arg.short_name == name) return &arg;
  }
  return nullptr;
}

// Keeps table order, which decides which bare word fills which positional; hidden positionals are
// included, and callers filter them.
std::vector<const ArgSpec*> positionals(std::span<const ArgSpec> args) {
  std::vector<const ArgSpec*> out;
  for (const auto& arg : args) {
    if (arg.kind == ArgKind::Positional) out.push_back(&arg);
  }
  return out;
}

}  // namespace velk
