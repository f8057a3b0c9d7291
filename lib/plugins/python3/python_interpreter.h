#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/child_command.h"

namespace velk {

/// The Python interpreter that every Python command of the process uses.
struct PythonInterpreter {
  enum class Kind {
    /// `VELKIT_PYTHON_EXEC`, taken as it is.
    CustomPath,
    /// `CONDA_PYTHON_EXE`, when something exists at that path.
    CondaPath,
    /// "py" "-3", the Windows launcher.
    WindowsLauncher,
    /// "python3" from the search path.
    PlainPython3,
  };

  Kind kind = Kind::PlainPython3;
  /// The path of `CustomPath` and `CondaPath`; empty for the others.
  std::string path;

  /// A new piped command for the interpreter with its leading arguments
  /// ("-3" for the launcher) already added.
  [[nodiscard]] ChildCommand command() const;

  bool operator==(const PythonInterpreter&) const = default;
};

/// The choice from the two variables' values (none: unset or not valid
/// UTF-8): `VELKIT_PYTHON_EXEC` as it is, else `CONDA_PYTHON_EXE` when an
/// entry exists there, else the platform's default ("python3" here).
[[nodiscard]] PythonInterpreter choose_python_interpreter(
    std::optional<std::string_view> velkit_python_exec,
    std::optional<std::string_view> conda_python_exe);

/// The process's interpreter, chosen from the environment on first use and
/// kept for the life of the process.
[[nodiscard]] const PythonInterpreter& python_interpreter();

}  // namespace velk
