# shellcheck shell=bash
# Sourced by the end-to-end scripts that need a program the machine may lack.
# `require_program NAME` returns 0 when NAME is on the search path. When it is
# missing and VELK_REQUIRE_ALL_TOOLS=1 (as .ci/run sets), the script ends as
# failed, naming it; otherwise it says why and returns 1, and the caller skips
# (exit 77 for a whole script, or only the part that needs it).
require_program() {
  command -v "$1" >/dev/null && return 0
  if [ "${VELK_REQUIRE_ALL_TOOLS:-}" = 1 ]; then
    echo "FAIL: $1 is missing: scripts/install-deps installs it (VELK_REQUIRE_ALL_TOOLS=1 requires every tool)" >&2
    exit 1
  fi
  echo "SKIP: $1 is missing: scripts/install-deps installs it"
  return 1
}
