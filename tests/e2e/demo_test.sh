#!/usr/bin/env bash
# The README's demo flow with the built velk and fake course server: every
# step must succeed and show its result.
# Usage: demo_test.sh VELK SERVER SCENARIO
set -uo pipefail
out="$(bash "$(dirname "$0")/../../scripts/demo-flow" "$@" 2>&1)"
rc=$?
failures=0
[ "$rc" = 0 ] || { echo "FAIL: exit code $rc"; failures=$((failures + 1)); }
for expected in "Logged in successfully!" "Choose organization by writing its slug: " \
  "python-intro" "Exercises downloaded successfully to " "Test results: 0/2 tests passed" \
  "Test results: 2/2 tests passed" "All tests passed on server!" \
  "Points permanently awarded: [1.1, 1.2]"; do
  [[ "$out" == *"$expected"* ]] || { echo "FAIL: no '$expected'"; failures=$((failures + 1)); }
done
if [ "$failures" -gt 0 ]; then
  printf '%s\n' "$out"
  exit 1
fi
echo "all passed"
