/*
 * Renders the text printed for the command line: the version line, usage lines, help pages and
 * usage errors, each from a ProgramSpec and a CommandSpec pointer where null means the root
 * command. render_help builds rows with help_column and lays them out with append_section, and
 * render_usage is shared by the help page and the error text.
 */
#include "app/cli/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace velk {

namespace {

using Row = std::pair<std::string, std::string_view>;

// Example: the shell argument gives "[possible values: bash, zsh, powershell]".
std::string possible_values(const ArgSpec& arg) {
  std::string out = "[possible values: ";
  for (std::size_t i = 0; i < arg.choices.size(); ++i) {
    if (i > 0) out += ", ";
    out += arg.choices[i];
  }
  return out + "]";
}

// Rows of one section, their second column aligned two spaces after the
// widest first column of the section.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows,
                    const std::vector<std::string>& extras) {
  // extras needs one entry per row; an empty section prints nothing, not even its title.
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  out += fmt::format("\n{}:\n", title);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string text(rows[i].second);
    if (!extras[i].empty()) {
      if (!text.empty()) text.push_back(' ');
      text.append(extras[i]);
    }
    if (text.empty()) {
      out += fmt::format("  {}\n", rows[i].first);
    } else {
      // Pads the first column to the section's widest entry, e.g. with "-c, --course <course
      // name>" (26 characters) the texts start at column 30; a row without text is printed
      // unpadded.
      out += fmt::format("  {:<{}}  {}\n", rows[i].first, width, text);
    }
  }
}

// Help and Version kinds do not count, so a command whose only switch is help gets no [OPTIONS] in
// its usage.
bool has_visible_options(std::span<const ArgSpec> args) {
  return std::ranges::any_of(args, [](const ArgSpec& arg) {
    return !arg.hidden && (arg.kind == ArgKind::Flag || arg.kind == ArgKind::Option);
  });
}

}  // namespace

std::string render_version(const ProgramSpec& program) {
  return fmt::format("{} {}\n", program.name, program.version);
}

std::string arg_display(const ArgSpec& arg) {
  if (arg.kind == ArgKind::Positional) {
    return arg.required ? fmt::format("<{}>", arg.value_name) : fmt::format("[{}]", arg.value_name);
  }
  if (!arg.long_name.empty()) return fmt::format("--{}", arg.long_name);
  return fmt::format("-{}", arg.short_name);
}

std::string arg_display_with_value(const ArgSpec& arg) {
  if (arg.kind != ArgKind::Option) return arg_display(arg);
  return fmt::format("{} <{}>", arg_display(arg), arg.value_name);
}

std::string help_column(const ArgSpec& arg) {
  if (arg.kind == ArgKind::Positional) return arg_display(arg);
  // Without a short letter four spaces precede the long name, lining it up with the "--" of "-c,
  // --course".
  std::string out = arg.short_name != '\0' ? fmt::format("-{}", arg.short_name) : "  ";
  if (!arg.long_name.empty()) {
    out += arg.short_name != '\0' ? ", " : "  ";
    out += fmt::format("--{}", arg.long_name);
  }
  if (arg.kind == ArgKind::Option) out += fmt::format(" <{}>", arg.value_name);
  return out;
}

std::string render_usage(const ProgramSpec& program, const CommandSpec* command) {
  if (command == nullptr) {
    std::string out(program.name);
    if (has_visible_options(program.switches)) out += " [OPTIONS]";
    return out + " <COMMAND>";
  }
  // A custom usage replaces the whole line, program name included.
  if (!command->usage.empty()) return std::string(command->usage);
  std::string out = fmt::format("{} {}", program.name, command->name);
  if (has_visible_options(command->args)) out += " [OPTIONS]";
  // Example: exercises has only help and an optional positional, giving "velk exercises [COURSE]".
  for (const auto* arg : positionals(command->args)) {
    if (!arg->hidden) {
      out.push_back(' ');
      out.append(arg_display(*arg));
    }
  }
  return out;
}

std::string render_help(const ProgramSpec& program, const CommandSpec* command) {
  std::span<const ArgSpec> args = command ? command->args : program.switches;
  std::string out = fmt::format("{}\n\nUsage: {}\n", command ? command->about : program.about,
                                render_usage(program, command));
  if (command == nullptr) {
    std::vector<Row> rows;
    for (const auto& sub : program.commands) {
      if (!sub.hidden) rows.emplace_back(std::string(sub.name), sub.about);
    }
    // Commands have no extras, so an all-empty list of the same size is passed.
    append_section(out, "Commands", rows, std::vector<std::string>(rows.size()));
  }
  std::vector<Row> arguments, options;
  std::vector<std::string> argument_extras, option_extras;
  for (const auto& arg : args) {
    if (arg.hidden) continue;
    // Help and Version switches land in Options together with flags and options.
    bool positional = arg.kind == ArgKind::Positional;
    (positional ? arguments : options).emplace_back(help_column(arg), arg.help);
    (positional ? argument_extras : option_extras)
        .push_back(arg.choices.empty() ? std::string() : possible_values(arg));
  }
  append_section(out, "Arguments", arguments, argument_extras);
  append_section(out, "Options", options, option_extras);
  return out;
}

std::string render_usage_error(const ProgramSpec& program, const CommandSpec* command,
                               std::string_view message, std::string_view tip) {
  std::string out = fmt::format("error: {}\n", message);
  if (!tip.empty()) out += fmt::format("\n  tip: {}\n", tip);
  out += fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n",
                     render_usage(program, command));
  return out;
}

}  // namespace velk
