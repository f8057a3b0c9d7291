// A small table-driven parser: the grammar's rules (switches of the root
// only before the subcommand, hidden switches and subcommands that are
// accepted but never shown, a usage line that a subcommand replaces, one
// table for help text and completion scripts too) are not what the parsing
// libraries in Debian offer together.
#include "app/cli/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/cli/help.h"
#include "util/text.h"

namespace velk {

namespace {

// Edits between two words, a swap of neighbours counting as one (the
// commonest slip of typing).
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Optimal-string-alignment table: d[i][j] is the distance between the first i bytes of `a` and
  // the first j bytes of `b`, compared byte by byte rather than by character.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Turning a prefix into the empty word, or the reverse, costs one edit per byte, which seeds the
  // first column and first row.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Takes the cheapest of a deletion, an insertion, or a substitution, where a substitution is
      // free when the bytes match.
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Adjacent swap: for "tset" against "test", at i = j = 3 the bytes 'e' and 's' cross, so
      // d[3][3] = d[1][1] + 1 = 1, and the final 't' keeps d[4][4] at 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The candidate closest to a mistyped word, when one is close enough to be
// what the user meant: at most two edits, and fewer than half its length.
std::optional<std::string_view> similar(std::string_view typed,
                                        const std::vector<std::string_view>& candidates) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (auto candidate : candidates) {
    std::size_t d = edit_distance(typed, candidate);
    // Rejects a candidate that needs more than two edits or edits half its length or more. A
    // 4-byte candidate accepts only d = 1, since d = 2 gives 4 >= 4. A 2-byte candidate accepts
    // only an exact match. An empty candidate is never accepted.
    if (d > 2 || 2 * d >= candidate.size()) continue;
    // The strict `<` keeps the earlier candidate on ties, so table order decides between equally
    // close names.
    if (!best || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

// The UTF-8 character that starts at `pos` (the arguments are valid UTF-8).
std::string_view character_at(std::string_view word, std::size_t pos) {
  auto lead = static_cast<unsigned char>(word[pos]);
  // The length comes from the lead byte only. For example, 0xC3 gives 2 and 0xE2 gives 3. This
  // relies on `run` having rejected invalid UTF-8.
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return word.substr(pos, length);
}

// Holds the program spec by reference and the arguments as a span, so it must not outlive either.
// It is built and run once per parse.
class Parser {
 public:
  Parser(const ProgramSpec& program, std::span<const std::string> args)
      : program_(program), args_(args) {}

  std::expected<Cli, ParserExit> run() {
    // An empty command line answers with the full help page, but as a usage error, so the exit
    // code is 2 and the text goes to standard error.
    if (args_.empty()) {
      return std::unexpected(
          ParserExit{ParserExit::Kind::UsageError, render_help(program_, nullptr)});
    }
    // Every word is checked before parsing starts, so later code, including `character_at`, can
    // assume valid UTF-8.
    for (const auto& arg : args_) {
      if (!is_valid_utf8(arg)) return fail(nullptr, "invalid UTF-8 was detected");
    }
    ArgValues root;
    std::size_t i = 0;
    // Only root switches are read here. The first non-switch word must name the subcommand, and
    // every word after it belongs to that subcommand.
    while (i < args_.size()) {
      const std::string& word = args_[i];
      if (is_switch(word)) {
        // `take_switch` moves `i` past the words it used, which is why the loop continues without
        // incrementing.
        if (auto exit = take_switch(nullptr, program_.switches, root, i)) {
          return std::unexpected(std::move(*exit));
        }
        continue;
      }
      // A lone "-" is not a switch (see `is_switch`), so it is looked up as a subcommand name.
      const CommandSpec* command = find_command(program_, word);
      if (command == nullptr) {
        return fail(nullptr, fmt::format("The subcommand '{}' wasn't recognized", word),
                    command_tip(word));
      }
      ArgValues values;
      if (auto exit = take_command_args(*command, values, i + 1)) {
        return std::unexpected(std::move(*exit));
      }
      // The help subcommand never yields a `Cli`; its answer ends the process.
      if (command->role == CommandRole::Help) return std::unexpected(answer_help(values));
      // `build` turns the collected values into the subcommand's variant alternative. Root flags
      // are read by field name and are false when not given.
      return Cli{.command = command->build(values),
                 .no_update = root.flag("no_update"),
                 .force_update = root.flag("force_update"),
                 .testmode = root.flag("testmode")};
    }
    // Reached only when every word was a root switch.
    return fail(nullptr, "A subcommand is required but one was not provided.");
  }

 private:
  static bool is_switch(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

  // Wraps the error for `run`'s return type; `error` below unwraps the same result for the helpers
  // that return `std::optional<ParserExit>`.
  std::unexpected<ParserExit> fail(const CommandSpec* command, std::string_view message,
                                   std::string_view tip = {}) const {
    return std::unexpected(ParserExit{ParserExit::Kind::UsageError,
                                      render_usage_error(program_, command, message, tip)});
  }

  ParserExit error(const CommandSpec* command, std::string_view message,
                   std::string_view tip = {}) const {
    return fail(command, message, tip).error();
  }

  // Hidden subcommands are left out of suggestions.
  std::string command_tip(std::string_view typed) const {
    std::vector<std::string_view> names;
    for (const auto& command : program_.commands) {
      if (!command.hidden) names.push_back(command.name);
    }
    if (auto match = similar(typed, names)) {
      return fmt::format("a similar subcommand exists: '{}'", *match);
    }
    return {};
  }

  // Why a switch unknown to `command` may have been typed there.
  std::string switch_tip(const CommandSpec* command, std::span<const ArgSpec> args,
                         const ArgSpec* root_switch, std::string_view typed_long) const {
    // A visible root switch typed after the subcommand gets a tip to move it. This applies only
    // inside a subcommand (`command` not null), and never to the help switch.
    if (command != nullptr && root_switch != nullptr && !root_switch->hidden &&
        root_switch->kind != ArgKind::Help) {
      return fmt::format("'{}' belongs to '{}' itself: give it before the subcommand",
                         arg_display(*root_switch), program_.name);
    }
    // Short switches pass an empty long name, so for them only the root-switch tip above can
    // apply.
    if (typed_long.empty()) return {};
    std::vector<std::string_view> names;
    for (const auto& arg : args) {
      if (!arg.hidden && !arg.long_name.empty()) names.push_back(arg.long_name);
    }
    if (auto match = similar(typed_long, names)) {
      return fmt::format("a similar argument exists: '--{}'", *match);
    }
    return {};
  }

  // Help and version end parsing as soon as their switch is met, before any value is read or
  // stored and before later words are looked at.
  std::optional<ParserExit> builtin(const CommandSpec* command, const ArgSpec& arg) const {
    if (arg.kind == ArgKind::Help) {
      return ParserExit{ParserExit::Kind::Help, render_help(program_, command)};
    }
    if (arg.kind == ArgKind::Version) {
      return ParserExit{ParserExit::Kind::Version, render_version(program_)};
    }
    return std::nullopt;
  }

  // The value of an option from the next word; a word that looks like a
  // switch is not taken as one.
  std::optional<std::string> next_value(std::size_t& i) const {
    // A following word that starts with '-' and is longer than one byte is not taken as the value,
    // so the option is then reported as missing its value. A lone "-" is accepted as a value.
    if (i + 1 >= args_.size() || is_switch(args_[i + 1])) return std::nullopt;
    // The pre-increment moves `i` onto the value word; the caller's own increment then moves past
    // it.
    return args_[++i];
  }

  std::optional<ParserExit> store(const CommandSpec* command, const ArgSpec& arg, ArgValues& values,
                                  std::optional<std::string> value) const {
    // Each field may be set only once, whether by a repeated switch or a repeated short letter
    // such as "-aa".
    if (values.has(arg.field)) {
      return error(command, fmt::format("the argument '{}' cannot be used multiple times",
                                        arg_display(arg)));
    }
    // Flags never carry a value; the `value` argument is ignored for them.
    if (arg.kind == ArgKind::Flag) {
      values.set_flag(arg.field);
    } else {
      if (!value) {
        return error(command, fmt::format("a value is required for '{}' but none was supplied",
                                          arg_display_with_value(arg)));
      }
      values.set_text(arg.field, std::move(*value));
    }
    return std::nullopt;
  }

  // One switch word at `i`: a long switch or a cluster of short ones. Moves
  // `i` past the words it used.
  std::optional<ParserExit> take_switch(const CommandSpec* command, std::span<const ArgSpec> args,
                                        ArgValues& values, std::size_t& i) const {
    std::string_view word = args_[i];
    if (word.starts_with("--")) {
      std::string_view body = word.substr(2);
      // The word splits at the first '='. With no '=', `npos` makes `name` the whole body.
      auto equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      const ArgSpec* arg = find_long(args, name);
      // Positional specs share the argument table but cannot be typed as switches.
      if (arg == nullptr || arg->kind == ArgKind::Positional) {
        return error(command, fmt::format("unexpected argument '--{}' found", name),
                     switch_tip(command, args, find_long(program_.switches, name), name));
      }
      std::optional<std::string> value;
      if (equals != std::string_view::npos) {
        value = std::string(body.substr(equals + 1));
        // A value given with '=' is refused for anything that is not an option, such as a flag
        // written as "--flag=yes".
        if (arg->kind != ArgKind::Option) {
          return error(command,
                       fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                   *value, name));
        }
      }
      if (auto exit = builtin(command, *arg)) return exit;
      // An option written without '=' takes its value from the next word.
      if (arg->kind == ArgKind::Option && !value) value = next_value(i);
      ++i;
      return store(command, *arg, values, std::move(value));
    }
    // A cluster such as "-ab" is read letter by letter. An option letter ends the cluster by
    // taking the rest of the word as its value.
    for (std::size_t pos = 1; pos < word.size(); ++pos) {
      const ArgSpec* arg = find_short(args, word[pos]);
      if (arg == nullptr || arg->kind == ArgKind::Positional) {
        // The whole UTF-8 character is quoted in the message rather than a single byte of it. Only
        // single-byte letters are looked up among the root switches.
        std::string_view letter = character_at(word, pos);
        const ArgSpec* root_switch =
            letter.size() == 1 ? find_short(program_.switches, letter[0]) : nullptr;
        return error(command, fmt::format("unexpected argument '-{}' found", letter),
                     switch_tip(command, args, root_switch, {}));
      }
      if (auto exit = builtin(command, *arg)) return exit;
      if (arg->kind == ArgKind::Option) {
        std::string_view rest = word.substr(pos + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        std::optional<std::string> value;
        // The second test covers "-c=": the rest becomes empty after dropping '=', yet pos + 1 (2)
        // < 3, so the value is the empty string rather than the next word.
        if (!rest.empty() || pos + 1 < word.size()) {
          value = std::string(rest);
        } else {
          value = next_value(i);
        }
        ++i;
        return store(command, *arg, values, std::move(value));
      }
      // A flag letter is stored and the scan continues with the next letter.
      if (auto exit = store(command, *arg, values, std::nullopt)) return exit;
    }
    ++i;
    return std::nullopt;
  }

  std::optional<ParserExit> take_positional(const CommandSpec& command, const ArgSpec* arg,
                                            ArgValues& values, const std::string& word) const {
    // A null slot means the words outnumber the positional slots.
    if (arg == nullptr) {
      return error(&command, fmt::format("unexpected argument '{}' found", word));
    }
    // A value outside the allowed choices is rejected, with the full list and possibly a near
    // match. For example, "bsah" against a choice "bash" is one swap away, and 2 < 4, so it is
    // suggested.
    if (!arg->choices.empty() && std::ranges::find(arg->choices, word) == arg->choices.end()) {
      std::vector<std::string_view> choices(arg->choices.begin(), arg->choices.end());
      auto match = similar(word, choices);
      std::string message =
          fmt::format("invalid value '{}' for '{}'\n  [possible values: ", word, arg_display(*arg));
      for (std::size_t k = 0; k < choices.size(); ++k) {
        message += (k > 0 ? ", " : "") + std::string(choices[k]);
      }
      message += "]";
      return error(&command, message,
                   match ? fmt::format("a similar value exists: '{}'", *match) : std::string());
    }
    // No duplicate check is needed here, because each slot is handed out only once by
    // `next_slot++`.
    values.set_text(arg->field, word);
    return std::nullopt;
  }

  std::optional<ParserExit> take_command_args(const CommandSpec& command, ArgValues& values,
                                              std::size_t i) const {
    auto slots = positionals(command.args);
    std::size_t next_slot = 0;
    bool only_positionals = false;
    while (i < args_.size()) {
      const std::string& word = args_[i];
      // Only the first "--" turns off switch parsing; a later "--" is read as a positional word.
      if (!only_positionals && word == "--") {
        only_positionals = true;
        ++i;
        continue;
      }
      if (!only_positionals && is_switch(word)) {
        if (auto exit = take_switch(&command, command.args, values, i)) return exit;
        continue;
      }
      const ArgSpec* slot = next_slot < slots.size() ? slots[next_slot++] : nullptr;
      if (auto exit = take_positional(command, slot, values, word)) return exit;
      ++i;
    }
    // Required positionals are checked only after every word is read, so switches and positionals
    // may come in any order.
    for (const auto* slot : slots) {
      if (slot->required && !values.has(slot->field)) {
        return error(&command, fmt::format("The following required argument was not provided: {}",
                                           slot->field));
      }
    }
    return std::nullopt;
  }

  ParserExit answer_help(const ArgValues& values) const {
    // The help subcommand's optional "command" value selects whose page to show; without it the
    // program's page is shown.
    auto name = values.text("command");
    if (!name) return ParserExit{ParserExit::Kind::Help, render_help(program_, nullptr)};
    const CommandSpec* target = find_command(program_, *name);
    if (target == nullptr) {
      // An unknown name is reported under the help subcommand's own usage line.
      return error(find_command(program_, "help"),
                   fmt::format("The subcommand '{}' wasn't recognized", *name), command_tip(*name));
    }
    return ParserExit{ParserExit::Kind::Help, render_help(program_, target)};
  }

  const ProgramSpec& program_;
  std::span<const std::string> args_;
};

}  // namespace

std::expected<Cli, ParserExit> parse_command_line(const ProgramSpec& program,
                                                  std::span<const std::string> args) {
  // Each call builds a fresh `Parser`, so no state carries over between parses.
  return Parser(program, args).run();
}

std::expected<Cli, ParserExit> parse_command_line(std::span<const std::string> args) {
  return parse_command_line(velk_program(), args);
}

}  // namespace velk
