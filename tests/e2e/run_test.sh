#!/usr/bin/env bash
# Runs the built velk through its run and dispatch: the settings loading, the
# update gate's notice, the root address, the login and organisation guards
# (test mode keeps its login in the settings), and the one error line with
# exit code 1 of a failed command.
# Usage: run_test.sh VELK
set -uo pipefail

VELK_BIN="$1"
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"
unset VELK_TESTMODE_USER VELK_TESTMODE_PASSWORD
red=$'\e[0m\e[1m\e[31m'
reset=$'\e[0m'

# check NAME CODE STDOUT STDERR ARGS...: runs velk and compares its exit code
# and both streams in full.
check() {
  local name="$1" code="$2" out="$3" err="$4"
  shift 4
  (cd "$work/run" && "$velk" "$@") </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  expect "$name" "$code" "$out" "$err"
}

# Writes the free keys of the settings after the projects directory.
settings() {
  mkdir -p "$(dirname "$config")"
  printf 'projects_dir = "%s"\n%s' "$work/projects/velkterm" "$1" >"$config"
}

gate=$'No Auto-Updates\n'
no_login="No login found. Login to use this command with 'velk login'"
logged_in="Already logged in. Please logout first with 'velk logout'"
no_org='No organization selected. You can select an organization with the `organization` command.'

# --- the login guard; the error line is red, and plain in test mode ---
check logout_logged_out 1 "$red$no_login$reset"$'\n' "$gate" logout
check logout_logged_out_testmode 1 "$no_login"$'\n' "$gate" --testmode logout
for cmd in courses download exercises organization paste submit update; do
  check "${cmd}_logged_out" 1 "$no_login"$'\n' "$gate" --testmode "$cmd"
done
check login_logged_out 1 $'Email / username: Username cannot be empty!\n' "$gate" --testmode login

# A marker that is not exactly the test login does not count.
settings $'test_login = "velk-test-userx"\n'
check marker_longer 1 "$no_login"$'\n' "$gate" --testmode logout
settings $'test_login = 14\n'
check marker_number 1 "$no_login"$'\n' "$gate" --testmode logout

settings $'test_login = "velk-test-user"\n'
check login_logged_in 1 "$logged_in"$'\n' "$gate" --testmode login
check logout_logged_in 0 $'Logged out successfully.\n' "$gate" --testmode logout
settings $'test_login = "velk-test-user"\n'
# Outside test mode the marker is no login.
check logout_marker_real 1 "$red$no_login$reset"$'\n' "$gate" logout

# --- the organisation guard, after the login guard ---
check courses_no_org 1 "$no_org"$'\n' "$gate" --testmode courses
settings $'organization = 7\ntest_login = "velk-test-user"\n'
check courses_org_number 1 "$no_org"$'\n' "$gate" --testmode courses
check elevateddownload_org_number 1 "$no_org"$'\n' "$gate" --testmode elevateddownload
settings $'organization = "test"\ntest_login = "velk-test-user"\n'
check courses_org 0 $'\nimaginary-test-course\ntest-velk-test-course\n' "$gate" --testmode courses
check exercises_course 0 $'\nCourse name: test-velk-test-course\nDeadline: none\nSoft deadline: none\n  Completed: Imaginary test exercise\n' \
  "$gate" --testmode exercises test-velk-test-course
check exercises_case_differs 1 $'Could not find a course with name \'Test-velk-test-course\'\n' "$gate" \
  --testmode exercises Test-velk-test-course
# test needs neither login nor organisation.
settings ''
no_exercise="Error finding exercise: No courses found from current or project directory. Project directory set to $work/projects/velkterm"$'\n'
check test_no_guards 1 "$no_exercise" "$gate" --testmode test
settings $'organization = "test"\n'
check elevateddownload_org 1 $'No such file or directory (os error 2)\n' "$gate" \
  --testmode elevateddownload

# --- the update gate: --force-update alone checks nothing (the check itself
# is exercised against a local code host in update_gate_test.sh) ---
check gate_force_only 1 "$no_exercise" "$gate" --testmode \
  --force-update test

# --- a root address that is not a URL ends every subcommand ---
for args in "test" "courses" "generate-completions bash"; do
  # shellcheck disable=SC2086
  VELKIT_VELK_ROOT_URL="not a url" check "bad_root $args" 1 \
    $'Failed to parse VELKIT_VELK_ROOT_URL (not a url) as a URL: relative URL without a base\n' \
    "$gate" --testmode $args
done
VELKIT_VELK_ROOT_URL="http://127.0.0.1:1/" check good_root 0 "$(cd "$work/run" && "$velk" generate-completions bash 2>/dev/null)"$'\n' \
  "$gate" --testmode generate-completions bash

# --- settings that cannot be loaded: the error, and nothing after it ---
rm -rf "$work/config"
echo "not a directory" >"$work/config"
check settings_unloadable 1 \
  "Failed to create directory at $work/config/velk-velkterm: Not a directory (os error 20)"$'\n' \
  "" --testmode courses
rm -f "$work/config"

# --- settings that do not decode are reset, even where their content cannot
# be kept: the settings directory is not writable, the file is. Root writes
# anywhere, so it runs velk as nobody. ---
settings_dir="$(dirname "$config")"
mkdir -p "$settings_dir"
printf 'projects_dir = [\n' >"$config"
chmod 0666 "$config"
chmod 0555 "$settings_dir"
chmod o+x "$work" "$work/config" "$work/run" "$work/projects"
chmod o+rwx "$projects"
as_user=()
[ "$(id -u)" = 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
(cd "$work/run" && "${as_user[@]}" "$velk" --testmode test) </dev/null >"$work/out" 2>"$work/err"
rc=$?
expect settings_reset_unkept 1 "$no_exercise" "$gate"
[ "$(cat "$config")" = "projects_dir = \"$projects\"" ] ||
  fail settings_reset_unkept "the settings were not reset: $(cat "$config")"
[ "$(ls -A "$settings_dir")" = config.toml ] ||
  fail settings_reset_unkept "the settings directory holds $(ls -A "$settings_dir")"
chmod 0700 "$settings_dir"

# --- submit, paste and test on a recorded exercise (the bar goes to standard error) ---
settings $'organization = "test"\ntest_login = "velk-test-user"\n'
projects="$work/projects/velkterm"
mkdir -p "$projects/course/ex"
printf 'course = "course"\n[exercises.ex]\nid = 1\nchecksum = "c"\n' >"$projects/course/course_config.toml"
exercise_run() {
  local name="$1" code="$2" out="$3"
  shift 3
  (cd "$projects/course/ex" && "$velk" --testmode "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  [ "$(cat "$work/out"; echo .)" = "$out." ] ||
    fail "$name" "stdout is '$(cat -v "$work/out")', expected '$(printf %s "$out" | cat -v)'"
}
exercise_run submit_testmode 0 $'\n\nAll tests passed on server!\nNo new points awarded.\n' submit
exercise_run submit_by_path 0 $'\n\nAll tests passed on server!\nNo new points awarded.\n' submit \
  "$projects/course/ex"
# The refused paste is printed once and fails the run.
exercise_run paste_testmode 1 \
  $'Write a paste message, enter sends it:\n\nError: Integration test input not yet implemented for paste command \n' \
  paste </dev/null
exercise_run submit_unrecorded 1 $'Error finding exercise: Invalid exercise path given\n' submit \
  "$work/run"
exercise_run test_no_plugin 1 "No matching plugin found for $projects/course/ex"$'\n' test

# --- a failed completion script write is a failed command ---
if [ -w /dev/full ]; then
  (cd "$work/run" && "$velk" --testmode generate-completions bash) >/dev/full 2>"$work/err"
  [ $? = 1 ] || fail completions_full "a script that could not be written counts as success"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
