/*
 * Chooses the one Python interpreter the process runs and turns it into a child command.
 * `choose_python_interpreter` takes `VELKIT_PYTHON_EXEC` as it is, else `CONDA_PYTHON_EXE` when an
 * entry exists there, else the platform default. `python_interpreter` reads both variables once,
 * treating unset and non-UTF-8 values alike, and keeps the result. `command()` builds a new piped
 * command from the stored kind and path on each call.
 */
#include "plugins/python3/python_interpreter.h"

#include <stdlib.h>

#include "plugins/file_checks.h"
#include "util/log.h"
#include "util/text.h"

namespace velk {

namespace {

constexpr std::string_view kLogTarget = "velkit_python3::plugin";

#ifdef _WIN32
constexpr PythonInterpreter::Kind kDefaultKind = PythonInterpreter::Kind::WindowsLauncher;
constexpr std::string_view kCondaMessage = "detected conda on windows";
constexpr std::string_view kDefaultMessage = "detected windows";
#else
// Without the "py" launcher the interpreter on the search path serves.
constexpr PythonInterpreter::Kind kDefaultKind = PythonInterpreter::Kind::PlainPython3;
constexpr std::string_view kCondaMessage = "detected conda";
constexpr std::string_view kDefaultMessage = "using python3 from the search path";
#endif

// Unset and non-UTF-8 values both give nothing, so the chooser falls through to its next choice in
// either case.
std::optional<std::string_view> unicode_env(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

ChildCommand PythonInterpreter::command() const {
  switch (kind) {
    case Kind::CustomPath:
    case Kind::CondaPath:
      // The stored path is the program itself, with no leading arguments.
      return ChildCommand::piped(std::filesystem::path(path));
    case Kind::WindowsLauncher:
      return ChildCommand::piped("py").with([](ProcessSpec spec) {
        spec.arg("-3");
        return spec;
      });
    case Kind::PlainPython3:
      break;
  }
  // Reached by `PlainPython3` through the break, and by any value outside the enumerators.
  return ChildCommand::piped("python3");
}

PythonInterpreter choose_python_interpreter(std::optional<std::string_view> velkit_python_exec,
                                            std::optional<std::string_view> conda_python_exe) {
  if (velkit_python_exec) {
    log(LogLevel::Debug, kLogTarget, "using Python from environment variable VELKIT_PYTHON_EXEC={}",
        *velkit_python_exec);
    return PythonInterpreter{PythonInterpreter::Kind::CustomPath, std::string(*velkit_python_exec)};
  }
  // Unlike `VELKIT_PYTHON_EXEC`, the conda path must exist. A `CONDA_PYTHON_EXE` naming a removed
  // file falls through to the default.
  if (conda_python_exe && detail::entry_exists(std::filesystem::path(*conda_python_exe))) {
    log(LogLevel::Debug, kLogTarget, "{}", kCondaMessage);
    return PythonInterpreter{PythonInterpreter::Kind::CondaPath, std::string(*conda_python_exe)};
  }
  log(LogLevel::Debug, kLogTarget, "{}", kDefaultMessage);
  // The default kinds carry an empty path, which `command()` never reads.
  return PythonInterpreter{kDefaultKind, {}};
}

const PythonInterpreter& python_interpreter() {
  // A function-local static: concurrent first uses wait for one choice.
  static const PythonInterpreter chosen =
      choose_python_interpreter(unicode_env("VELKIT_PYTHON_EXEC"), unicode_env("CONDA_PYTHON_EXE"));
  return chosen;
}

}  // namespace velk
