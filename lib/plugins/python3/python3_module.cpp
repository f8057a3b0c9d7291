/*
 * Runs an exercise's `velk` test module with a Python interpreter, after checking that
 * interpreter's version against the exercise's settings. The version comes from a cache keyed by
 * the interpreter's identity, or else from running `kPythonVersionQuery` and parsing its three
 * output lines. A version below 3.7 only warns, while one below the exercise's minimum stops the
 * run before the module starts. The module then runs in the canonical exercise directory with the
 * request's arguments, stdin bytes and time-out, and its output is logged.
 */
#include "plugins/python3/python3_module.h"

#include <fmt/format.h>

#include "plugins/python3/python_version_cache.h"
#include "util/file_util.h"
#include "util/log.h"
#include "util/parse_int.h"
#include "util/text.h"
#include "util/unicode_text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_python3::plugin";
constexpr PythonVersion kOldestMaintained{3, 7, 0};

// The next line of `rest`, as a line reader sees it: up to "\n" with one
// "\r" before it dropped; a last line without "\n" only when not empty.
std::optional<std::string_view> next_line(std::string_view& rest) {
  if (rest.empty()) return std::nullopt;
  const size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  // Only a line ended by "\n" loses its "\r": "3\r\n10" gives "3" then "10", while a last "10\r"
  // keeps its "\r" for the caller's trimming.
  if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void log_outputs(const ChildOutput& output) {
  // The enabled checks come first so that the lossy decoding is skipped when the level is off.
  if (log_enabled(kLogTarget, LogLevel::Trace))
    log(LogLevel::Trace, kLogTarget, "stdout: {}", utf8_lossy(output.stdout));
  if (log_enabled(kLogTarget, LogLevel::Debug))
    log(LogLevel::Debug, kLogTarget, "stderr: {}", utf8_lossy(output.stderr));
}

std::expected<PythonVersion, Python3RunError> query_python_version(
    const PythonInterpreter& interpreter) {
  auto query = interpreter.command()
                   .with([](ProcessSpec spec) {
                     spec.args({"-c", kPythonVersionQuery});
                     return spec;
                   })
                   .run_checked();
  // Runner errors from `run_checked` come back as `Velk`; otherwise the stdout, decoded lossily,
  // is parsed.
  if (!query) return std::unexpected(Python3RunError::velk(std::move(query.error())));
  return parse_python_version_output(utf8_lossy(query->stdout));
}

}  // namespace

std::string PythonVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

PythonVersion minimum_python_version_of(const VelkProjectYml& settings) {
  // Without a setting the minimum is (0, 0, 0), which no version is below, so the minimum check
  // never fails; a setting of 3.8 gives (3, 8, 0).
  if (!settings.minimum_python_version) return {};
  const PythonVer& v = *settings.minimum_python_version;
  return PythonVersion{v.major, v.minor.value_or(0), v.patch.value_or(0)};
}

std::expected<PythonVersion, Python3RunError> parse_python_version_output(std::string_view output) {
  std::string_view rest = output;
  uint32_t parts[3] = {};
  for (uint32_t& part : parts) {
    const auto line = next_line(rest);
    if (!line) return std::unexpected(Python3RunError::version_print_error(std::string(output)));
    // Each line is trimmed before parsing, so "10 \r" reads as 10. Output "3\n10\n4\n" yields (3,
    // 10, 4), while "3\n10\n" runs out of lines on the third pass.
    auto number = parse_u32(trim_unicode_white_space(*line));
    if (!number) {
      return std::unexpected(
          Python3RunError::version_parse_error(std::string(output), number.error()));
    }
    part = *number;
  }
  return PythonVersion{parts[0], parts[1], parts[2]};
}

std::optional<std::string> outdated_python_warning(PythonVersion found) {
  // The whole bound is compared; its patch is 0, so this is "below 3.7".
  if (found >= kOldestMaintained) return std::nullopt;
  return fmt::format(
      "Your Python is out of date. Minimum maintained release is {}.{}.{},your Python version "
      "was detected as {}.{}.{}. Updating to a newer release is recommended.",
      kOldestMaintained.major, kOldestMaintained.minor, kOldestMaintained.patch, found.major,
      found.minor, found.patch);
}

std::expected<ChildOutput, Python3RunError> run_python3_module(
    const std::filesystem::path& exercise_dir, Python3ModuleRequest request) {
  return run_python3_module_with(python_interpreter(), exercise_dir, std::move(request));
}

std::expected<ChildOutput, Python3RunError> run_python3_module_with(
    const PythonInterpreter& interpreter, const std::filesystem::path& exercise_dir,
    Python3ModuleRequest request) {
  auto settings = load_project_settings(exercise_dir);
  if (!settings) return std::unexpected(Python3RunError::velk(std::move(settings.error())));
  const PythonVersion minimum = minimum_python_version_of(*settings);

  // One interpreter start fewer on every run after the first.
  auto found = cached_python_version(identify_interpreter(interpreter), python_version_cache_dir(),
                                     [&] { return query_python_version(interpreter); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto warning = outdated_python_warning(*found)) notify_warning(*warning);
  // The defaulted ordering compares major, then minor, then patch: found 3.9.1 against a minimum
  // of 3.10.0 fails on minor, since 9 < 10.
  if (*found < minimum) {
    return std::unexpected(Python3RunError::old_python_version(found->text(), minimum.text()));
  }

  auto dir = canonicalize(exercise_dir);
  if (!dir) {
    return std::unexpected(Python3RunError::canonicalize(exercise_dir, *dir.error().io_error()));
  }
  log(LogLevel::Debug, kLogTarget, "running velk command at {}", display_path(*dir));

  // The arguments go in the order "-m", "velk", then the request's extra arguments, which are
  // moved out of the request.
  ChildCommand command = interpreter.command().with([&](ProcessSpec spec) {
    spec.args({"-m", "velk"});
    for (auto& argument : request.extra_arguments) spec.arg(std::move(argument));
    spec.current_dir(*dir);
    return spec;
  });
  if (request.stdin_data)
    command = std::move(command).with_stdin_data(std::move(*request.stdin_data));
  // With a time-out the run is bounded by its duration; a failure from either runner is wrapped as
  // `Velk` below.
  auto output = request.timeout ? std::move(command).run_with_timeout(request.timeout->duration())
                                : std::move(command).run();
  if (!output) return std::unexpected(Python3RunError::velk(std::move(output.error())));
  log_outputs(*output);
  return std::move(*output);
}

}  // namespace velk
