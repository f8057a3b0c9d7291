"""The required-program rule of the test support, for the Python end-to-end
tests: under VELK_REQUIRE_ALL_TOOLS=1 (as .ci/run sets) a missing program fails
its test, naming it; elsewhere the test is skipped with the reason."""

import os
import shutil
import sys

# The tools scripts/install-deps cannot bring: they come with the machine.
PREINSTALLED = {"dotnet": "the .NET SDK"}


def all_tools_required():
    return os.environ.get("VELK_REQUIRE_ALL_TOOLS") == "1"


def missing_programs(programs):
    return [p for p in programs if shutil.which(p) is None]


def _message(missing):
    def how(name):
        if name in PREINSTALLED:
            return f"it comes with the machine ({PREINSTALLED[name]}); scripts/install-deps cannot install it"
        return "scripts/install-deps installs it"

    text = "; ".join(f"{name} is missing: {how(name)}" for name in missing)
    if all_tools_required():
        text += " (VELK_REQUIRE_ALL_TOOLS=1 requires every tool)"
    return text


def require_programs(test, programs):
    """Ends `test` (a unittest.TestCase) when one of `programs` is missing."""
    missing = missing_programs(programs)
    if not missing:
        return
    if all_tools_required():
        test.fail(_message(missing))
    test.skipTest(_message(missing))


def require_programs_for_script(programs):
    """The same for a whole script: exit 1 under the variable, else 77 (skipped)."""
    missing = missing_programs(programs)
    if not missing:
        return
    if all_tools_required():
        print(f"FAIL: {_message(missing)}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {_message(missing)}")
    sys.exit(77)
