#pragma once

namespace velk {

/// Makes a failed load of ICU (`icu()`, first asked for text beyond ASCII
/// anywhere in the program) end the command the way a failed command ends:
/// the terminal put back (modes, alternate screen, cursor), one red line
/// naming the library and the loader's reason, exit code 1. `colors` as for
/// the rest of the output.
void install_icu_failure_exit(bool colors);

}  // namespace velk
