#!/usr/bin/env bash
# The update gate of a copy of the built velk against a local code host and
# update host (python's http.server over a folder): --no-update checks at most
# once a day, --force-update with it checks at once, --force-update alone
# checks nothing, a failed check ends the command before it runs, and a newer
# release replaces the program, keeping the old one aside.
# Usage: update_gate_test.sh VELK
set -uo pipefail

VELK_BIN="$1"
SETTINGS_EXTRA=$'organization = "test"\ntest_login = "velk-test-user"\n'
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"

# The copy is what gets replaced, never the build's own program.
mkdir -p "$work/bin"
cp "$velk" "$work/bin/velk"
velk="$work/bin/velk"

site="$work/site"
mkdir -p "$site/repos/traske/velkterm" "$site/velkterm"
tags() { printf '[{"name":"%s"},{"name":"v0.1.0"}]' "$1" >"$site/repos/traske/velkterm/tags"; }
tags v1.1.2

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/host.out" 2>"$work/host.log" &
host_pid=$!
trap 'kill "$host_pid" 2>/dev/null; wait "$host_pid" 2>/dev/null; rm -rf "$work"' EXIT
port=""
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  port="$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/host.out")"
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the local host did not start"; exit 1; }
export VELK_UPDATE_API_ROOT="http://127.0.0.1:$port" VELK_UPDATE_DOWNLOAD_ROOT="http://127.0.0.1:$port"

requests() { grep -c '"GET ' "$work/host.log"; }
listing=$'\nimaginary-test-course\ntest-velk-test-course\n'

# gate NAME CODE STDOUT STDERR REQUESTS ARGS...: `expect` on both streams,
# and the number of requests the host has seen so far.
gate() {
  local name="$1" code="$2" out="$3" err="$4" seen="$5"
  shift 5
  (cd "$work/run" && "$velk" "$@") </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  expect "$name" "$code" "$out" "$err"
  [ "$(requests)" = "$seen" ] || fail "$name" "the host saw $(requests) requests, expected $seen"
}

# --- without --no-update: the notice, and nothing is asked ---
gate notice_only 0 "$listing" $'No Auto-Updates\n' 0 --testmode courses
gate force_alone 0 "$listing" $'No Auto-Updates\n' 0 --testmode --force-update courses

# --- with it: the check runs, stores its time, and the command follows ---
up_to_date=$'Checking for updates...\nApplication is up-to-date!\n'
gate first_check 0 "$up_to_date$listing" '' 1 --testmode --no-update courses
grep -q '"GET /repos/traske/velkterm/tags HTTP' "$work/host.log" || fail first_check "no tag query: $(cat "$work/host.log")"
grep -qE '^update-last-checked = "[0-9]{13}"$' "$config" || fail first_check "no time stored: $(cat "$config")"
gate within_the_day 0 "$listing" '' 1 --testmode -d courses
gate forced 0 "$up_to_date$listing" '' 2 --testmode -d -u courses

# --- a check that fails ends the command before it runs ---
VELK_UPDATE_API_ROOT="http://127.0.0.1:$port/gone" gate lookup_fails 1 \
  "Version lookup failed with status: 404 Not Found - for: http://127.0.0.1:$port/gone/repos/traske/velkterm/tags"$'\n' \
  '' 3 --testmode --no-update --force-update courses
# A newer release that the update host does not have (the update asks for
# the tags again before it downloads).
tags v9.0.0
gate download_fails 1 \
  $'Checking for updates...\nNew version found! v9.0.0\nDownload request failed with status: 404 Not Found\n' \
  '' 6 --testmode --no-update --force-update courses
cmp -s "$velk" "$VELK_BIN" || fail download_fails "the program was touched"

# --- a newer release replaces the program; the old one is kept aside ---
tags v9.0.0
cp /bin/echo "$site/velkterm/velkterm-$(uname -m)-unknown-linux-gnu-v9.0.0"
(cd "$work/run" && "$velk" --testmode -d -u courses) </dev/null >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 0 ] || fail newer "exit code $rc: $(cat "$work/out" "$work/err")"
expected=$'Checking for updates...\nNew version found! v9.0.0\nDownload complete\nUpdate completed succesfully!\n'
[ "$(cat "$work/out"; echo .)" = "$expected$listing." ] || fail newer "stdout is '$(cat -v "$work/out")'"
cmp -s "$work/bin/tmp/velk" "$VELK_BIN" || fail newer "the old program was not kept aside"
[ "$("$velk" replaced)" = replaced ] || fail newer "the new program is not in place"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
