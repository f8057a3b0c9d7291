// The command line and the log filter variable are the program's first
// outside input: any bytes must give a command, a help text or a usage
// error, and a filter or its error, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/command_table.h"
#include "app/cli/parser.h"
#include "app/logging/env_filter.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Arguments are separated by NUL bytes, as in a process's argument block.
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= input.size() && !input.empty()) {
    auto end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto parsed = velk::parse_command_line(args);
  if (parsed) {
    check(!velk::command_name(parsed->command).empty());
  } else {
    const auto& exit = parsed.error();
    check(!exit.text.empty() && exit.text.back() == '\n');
    check(exit.exit_code() == (exit.kind == velk::ParserExit::Kind::UsageError ? 2 : 0));
  }

  auto filter = velk::EnvFilter::parse(input);
  if (filter) {
    auto max = filter->max_level();
    for (auto level : {velk::LogLevel::Error, velk::LogLevel::Trace}) {
      // Nothing passes beyond the most verbose level.
      if (filter->enabled("velkit::config", level)) check(max && level <= *max);
    }
  } else {
    check(!filter.error().message().empty());
  }
  return 0;
}
