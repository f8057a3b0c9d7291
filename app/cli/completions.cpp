/*
 * Generates shell completion scripts for bash, zsh and PowerShell as text from a ProgramSpec, so
 * completions follow the same tables as parsing and help. Each generator writes a fixed prologue,
 * then walks the root switches and every command, hidden ones included so their switches complete
 * once typed, and closes with a fixed epilogue. The shared helpers visible_switches, switch_words
 * and positionals decide which words appear. completion_script picks the generator by shell, and
 * generate_completions_command writes the result for the velk grammar to standard output.
 */
#include "app/cli/completions.h"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

namespace velk {

namespace {

// Keeps every non-positional argument that is not hidden, so Help and Version switches are offered
// alongside flags and options.
std::vector<const ArgSpec*> visible_switches(std::span<const ArgSpec> args) {
  std::vector<const ArgSpec*> out;
  for (const auto& arg : args) {
    if (!arg.hidden && arg.kind != ArgKind::Positional) out.push_back(&arg);
  }
  return out;
}

// Short form first, then long, e.g. course yields "-c" and "--course"; an argument with neither
// yields no words.
std::vector<std::string> switch_words(const ArgSpec& arg) {
  std::vector<std::string> out;
  if (arg.short_name != '\0') out.push_back(fmt::format("-{}", arg.short_name));
  if (!arg.long_name.empty()) out.push_back(fmt::format("--{}", arg.long_name));
  return out;
}

// Space-separated with no leading or trailing space; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// ---- bash ----

std::vector<std::string> bash_words(const ProgramSpec& program, const CommandSpec* command) {
  std::vector<std::string> words;
  for (const auto* arg : visible_switches(command ? command->args : program.switches)) {
    for (auto& word : switch_words(*arg)) words.push_back(std::move(word));
  }
  // The root (null command) and the help command complete subcommand names; other commands offer
  // only the fixed choices of their positionals, e.g. bash zsh powershell for
  // generate-completions, and nothing for free text.
  if (command == nullptr || command->role == CommandRole::Help) {
    for (const auto& sub : program.commands) {
      if (!sub.hidden) words.emplace_back(sub.name);
    }
  } else {
    for (const auto* arg : positionals(command->args)) {
      for (auto choice : arg->choices) words.emplace_back(choice);
    }
  }
  return words;
}

// Braces meant for the bash output are doubled because fmt reads single braces as fields; {0} is
// the program name and {1} the root word list.
std::string bash_script(const ProgramSpec& program) {
  auto name = program.name;
  std::string out = fmt::format(
      "# bash completion for {0}. Load it with:\n"
      "#   source <({0} generate-completions bash)\n"
      "_{0}() {{\n"
      "    local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" prev=\"\"\n"
      "    if (( COMP_CWORD > 0 )); then prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"; fi\n"
      "    # The subcommand is the first word that is no switch (the program's\n"
      "    # own switches take no values).\n"
      "    local command=\"\" i\n"
      "    for (( i = 1; i < COMP_CWORD; i++ )); do\n"
      "        case \"${{COMP_WORDS[i]}}\" in\n"
      "            -*) ;;\n"
      "            *) command=\"${{COMP_WORDS[i]}}\"; break ;;\n"
      "        esac\n"
      "    done\n"
      "    local words\n"
      "    case \"$command\" in\n"
      "        \"\")\n"
      "            words=\"{1}\" ;;\n",
      name, joined(bash_words(program, nullptr)));
  // Every command gets a case branch, hidden ones included, so their switches still complete once
  // the subcommand has been typed.
  for (const auto& command : program.commands) {
    out += fmt::format("        {})\n", command.name);
    std::vector<std::string> value_switches;
    for (const auto& arg : command.args) {
      if (arg.kind != ArgKind::Option) continue;
      for (auto& word : switch_words(arg)) value_switches.push_back(std::move(word));
    }
    if (!value_switches.empty()) {
      // A value of free text: leave it to the shell's default completion.
      std::string pattern;
      // Builds an alternation such as "-c|--course" from download's option.
      for (const auto& word : value_switches) pattern += (pattern.empty() ? "" : "|") + word;
      // The return happens before COMPREPLY is filled, so the -o default registered at the end
      // takes over for the value.
      out += fmt::format("            case \"$prev\" in {}) return 0 ;; esac\n", pattern);
    }
    out += fmt::format("            words=\"{}\" ;;\n", joined(bash_words(program, &command)));
  }
  // The catch-all branch gives no words for an unknown subcommand; compgen then filters the chosen
  // words by the prefix in cur.
  out += fmt::format(
      "        *) return 0 ;;\n"
      "    esac\n"
      "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      "}}\n"
      "complete -F _{0} -o bashdefault -o default {0}\n",
      name);
  return out;
}

// ---- zsh ----

// A text inside a single-quoted zsh word of an `_arguments` spec, where
// brackets and colons are syntax.
std::string zsh_spec_text(std::string_view text) {
  // Example: "a:b[c]" becomes "a\:b\[c\]", and a single quote becomes '\'' which ends the quoted
  // word, adds an escaped quote and reopens it.
  std::string out;
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      if (c == '\\' || c == '[' || c == ']' || c == ':') out += '\\';
      out += c;
    }
  }
  return out;
}

std::string zsh_switch_spec(const ArgSpec& arg) {
  auto words = switch_words(arg);
  // Help and Version get the exclusion list "- *", so once given zsh offers nothing else; other
  // switches exclude only their own spellings, so -c and --course are not both offered.
  bool exclusive = arg.kind == ArgKind::Help || arg.kind == ArgKind::Version;
  std::string group = exclusive ? "- *" : joined(words);
  std::string names;
  // An option's value marker depends on the form: "--course=" for a long name, "-c+" for a short
  // one.
  if (words.size() == 1) {
    names = words[0];
    if (arg.kind == ArgKind::Option) names += words[0].starts_with("--") ? "=" : "+";
  } else {
    // With both forms the names go in an unquoted brace group, e.g. {-c+,--course=}, which zsh
    // expands into one spec per spelling.
    names = fmt::format("{{{}{},{}{}}}", words[0], arg.kind == ArgKind::Option ? "+" : "", words[1],
                        arg.kind == ArgKind::Option ? "=" : "");
  }
  // Trace for course: '(-c --course)'{-c+,--course=}'[If set, ...]:course name:' once the value
  // part and the closing quote are added.
  std::string spec = fmt::format("'({})'{}'[{}]", group, names, zsh_spec_text(arg.help));
  if (arg.kind == ArgKind::Option) spec += fmt::format(":{}:", zsh_spec_text(arg.value_name));
  return spec + "'";
}

std::string zsh_positional_spec(const ProgramSpec& program, const CommandSpec& command,
                                const ArgSpec& arg) {
  std::string action;
  // The help command completes subcommand names through the generated _<program>_commands
  // function; otherwise choices become a list like (bash zsh powershell), a DirPath hint completes
  // directories, and anything else leaves the action empty.
  if (command.role == CommandRole::Help) {
    action = fmt::format("_{}_commands", program.name);
  } else if (!arg.choices.empty()) {
    std::vector<std::string> choices(arg.choices.begin(), arg.choices.end());
    action = fmt::format("({})", joined(choices));
  } else if (arg.value_hint == ValueHint::DirPath) {
    action = "_files -/";
  }
  std::string message(arg.value_name);
  if (!arg.help.empty()) message += fmt::format(" -- {}", arg.help);
  // An optional positional gets an extra leading colon ("::COURSE..."), the zsh form for optional
  // arguments; a required one starts with a single colon.
  return fmt::format("'{}:{}:{}'", arg.required ? "" : ":", zsh_spec_text(message), action);
}

std::string zsh_arguments(const ProgramSpec& program, const CommandSpec& command,
                          std::string_view indent) {
  // -s lets single-letter switches be stacked in one word.
  std::string out = "_arguments -s";
  for (const auto* arg : visible_switches(command.args)) {
    out += fmt::format(" \\\n{}    {}", indent, zsh_switch_spec(*arg));
  }
  for (const auto* arg : positionals(command.args)) {
    if (!arg->hidden) {
      out += fmt::format(" \\\n{}    {}", indent, zsh_positional_spec(program, command, *arg));
    }
  }
  return out;
}

std::string zsh_script(const ProgramSpec& program) {
  auto name = program.name;
  std::string out = fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}. Save it as _{0} in a directory of $fpath.\n"
      "\n"
      "_{0}_commands() {{\n"
      "    local -a commands\n"
      "    commands=(\n",
      name);
  // Hidden commands stay out of this menu but still get a case branch below.
  for (const auto& command : program.commands) {
    if (command.hidden) continue;
    out +=
        fmt::format("        '{}:{}'\n", zsh_spec_text(command.name), zsh_spec_text(command.about));
  }
  out += fmt::format(
      "    )\n"
      "    _describe -t commands '{0} command' commands\n"
      "}}\n"
      "\n"
      "_{0}() {{\n"
      "    local curcontext=\"$curcontext\" state line ret=1\n"
      "    typeset -A opt_args\n"
      "    _arguments -C -s",
      name);
  for (const auto* arg : visible_switches(program.switches)) {
    out += fmt::format(" \\\n        {}", zsh_switch_spec(*arg));
  }
  // After the root switches, the first bare word is the command, and '*:: :->argument' hands all
  // later words to the per-command case with $line[1] holding the command name.
  out += fmt::format(
      " \\\n"
      "        ':command:_{0}_commands' \\\n"
      "        '*:: :->argument' && ret=0\n"
      "    [[ $state == argument ]] || return ret\n"
      "    curcontext=\"${{curcontext%:*:*}}:{0}-$line[1]:\"\n"
      "    case $line[1] in\n",
      name);
  for (const auto& command : program.commands) {
    out += fmt::format("        ({})\n            {} && ret=0\n            ;;\n", command.name,
                       zsh_arguments(program, command, "            "));
  }
  // Runs the function directly when zsh loaded it as the autoloaded _<program> file, and otherwise
  // registers it with compdef, so sourcing the output also works.
  out += fmt::format(
      "    esac\n"
      "    return ret\n"
      "}}\n"
      "\n"
      "if [[ \"$funcstack[1]\" == \"_{0}\" ]]; then\n"
      "    _{0} \"$@\"\n"
      "else\n"
      "    compdef _{0} {0}\n"
      "fi\n",
      name);
  return out;
}

// ---- PowerShell ----

std::string ps_quoted(std::string_view text) {
  // Doubles each single quote, e.g. it's becomes 'it''s'.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string ps_candidate(std::string_view text, std::string_view type, std::string_view tip) {
  // A completion result refuses an empty tool tip.
  return fmt::format("            @{{ Text = {}; Type = '{}'; Tip = {} }}\n", ps_quoted(text), type,
                     ps_quoted(tip.empty() ? text : tip));
}

// Chooses the same words as bash_words, with help texts as tool tips; switch words are typed
// ParameterName, subcommands and choices ParameterValue.
std::string ps_candidates(const ProgramSpec& program, const CommandSpec* command) {
  std::string out;
  for (const auto* arg : visible_switches(command ? command->args : program.switches)) {
    for (const auto& word : switch_words(*arg)) {
      out += ps_candidate(word, "ParameterName", arg->help);
    }
  }
  if (command == nullptr || command->role == CommandRole::Help) {
    for (const auto& sub : program.commands) {
      if (!sub.hidden) out += ps_candidate(sub.name, "ParameterValue", sub.about);
    }
  } else {
    for (const auto* arg : positionals(command->args)) {
      for (auto choice : arg->choices) out += ps_candidate(choice, "ParameterValue", {});
    }
  }
  return out;
}

// "<subcommand> <switch>" for every switch that takes a value.
std::string ps_value_switches(const ProgramSpec& program) {
  // Example for download: 'download -c', 'download --course'; the script compares "$subcommand
  // $previous" against this list case-sensitively.
  std::string out;
  for (const auto& command : program.commands) {
    for (const auto& arg : command.args) {
      if (arg.kind != ArgKind::Option) continue;
      for (const auto& word : switch_words(arg)) {
        if (!out.empty()) out += ", ";
        out += ps_quoted(fmt::format("{} {}", command.name, word));
      }
    }
  }
  return out;
}

std::string powershell_script(const ProgramSpec& program) {
  // {1} is the quoted program name for -CommandName, {2} the value-switch list and {3} the root
  // candidates for the '' branch.
  std::string out = fmt::format(
      "# PowerShell completion for {0}. Load it in a session (or from $PROFILE) with:\n"
      "#   {0} generate-completions powershell | Out-String | Invoke-Expression\n"
      "Register-ArgumentCompleter -Native -CommandName {1} -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    # The subcommand is the first word before the cursor that is no switch.\n"
      "    $subcommand = ''\n"
      "    $previous = ''\n"
      "    foreach ($element in $commandAst.CommandElements | Select-Object -Skip 1) {{\n"
      "        if ($element.Extent.EndOffset -ge $cursorPosition) {{ break }}\n"
      "        $text = $element.ToString()\n"
      "        if ($subcommand -eq '' -and -not $text.StartsWith('-')) {{ $subcommand = $text }}\n"
      "        $previous = $text\n"
      "    }}\n"
      "    # The value of a switch is free text: nothing to offer.\n"
      "    if (@({2}) -ccontains \"$subcommand $previous\") {{ return }}\n"
      "\n"
      "    $candidates = switch -CaseSensitive ($subcommand) {{\n"
      "        '' {{\n{3}"
      "        }}\n",
      program.name, ps_quoted(program.name), ps_value_switches(program),
      ps_candidates(program, nullptr));
  // One branch per command, hidden ones included, keyed by its quoted name.
  for (const auto& command : program.commands) {
    out += fmt::format("        {} {{\n{}        }}\n", ps_quoted(command.name),
                       ps_candidates(program, &command));
  }
  // Candidates are matched by prefix: the typed word is escaped so wildcard characters in it match
  // literally, then '*' is appended.
  out +=
      "    }\n"
      "    $pattern = [WildcardPattern]::Escape($wordToComplete) + '*'\n"
      "    foreach ($candidate in $candidates) {\n"
      "        if ($candidate.Text -like $pattern) {\n"
      "            [System.Management.Automation.CompletionResult]::new(\n"
      "                $candidate.Text, $candidate.Text, $candidate.Type, $candidate.Tip)\n"
      "        }\n"
      "    }\n"
      "}\n";
  return out;
}

}  // namespace

std::string completion_script(const ProgramSpec& program, CompletionShell shell) {
  switch (shell) {
    case CompletionShell::Bash:
      return bash_script(program);
    case CompletionShell::Zsh:
      return zsh_script(program);
    case CompletionShell::Powershell:
      return powershell_script(program);
  }
  // Reached only for a value outside the three enumerators, giving an empty script.
  return {};
}

std::expected<void, IoError> generate_completions_command(CompletionShell shell) {
  std::string script = completion_script(velk_program(), shell);
  // A short write or a failed flush is reported as the OS error current at that moment; flushing
  // here makes buffered write failures show up in this result.
  if (std::fwrite(script.data(), 1, script.size(), stdout) != script.size() ||
      std::fflush(stdout) != 0) {
    return std::unexpected(IoError::last_os_error());
  }
  return {};
}

}  // namespace velk
