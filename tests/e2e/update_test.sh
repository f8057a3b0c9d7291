#!/usr/bin/env bash
# update and elevatedupdate of the built velk in test mode: the success text,
# the current-directory switch, and the hand-over file taken and deleted.
# Usage: update_test.sh VELK
set -uo pipefail

velk="$(realpath "$1")"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" VELKIT_CONFIG_DIR="$work/config"
export VELKIT_DEFAULT_PROJECTS_DIR="$work/projects"
unset VELK_LOG VELKIT_VELK_ROOT_URL
config="$work/config/velk-velkterm/config.toml"
projects="$work/projects/velkterm"
mkdir -p "$(dirname "$config")" "$projects"
printf 'projects_dir = "%s"\n' "$projects" >"$config"

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# check NAME CODE STDIN STDOUT ARGS...
check() {
  local name="$1" code="$2" input="$3" out="$4"
  shift 4
  (cd "$work/run" && printf %s "$input" | "$velk" --testmode --no-update "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  [ "$(cat "$work/out"; echo .)" = "$out." ] ||
    fail "$name" "stdout is '$(cat -v "$work/out")', expected '$(printf %s "$out" | cat -v)'"
  [ ! -s "$work/err" ] || fail "$name" "stderr is '$(cat -v "$work/err")'"
}

# --- the hand-over needs no login; without the file the system's error ---
check elevated_missing 1 '' $'No such file or directory (os error 2)\n' elevatedupdate

# --- update needs a login; test mode updates nothing but reports success ---
check update_logged_out 1 '' "No login found. Login to use this command with 'velk login'"$'\n' update
printf 'projects_dir = "%s"\ntest_login = "velk-test-user"\n' "$projects" >"$config"
check update 0 '' $'\n'"Exercises updated succesfully to $projects"$'\n' update
check update_currentdir 0 '' $'\n'"Exercises updated succesfully to $work/run"$'\n' update --currentdir
[ ! -e "$projects/temp.txt" ] || fail update "a hand-over was left behind"

# --- the whole text, untrimmed and with a download's ";" is the target; the
# file is deleted and the command waits for a byte of input ---
printf ' /x;course name ' >"$projects/temp.txt"
check elevated 0 $'\n' $'\n'"Exercises updated succesfully to  /x;course name "$'\nPress any enter to continue...' \
  elevatedupdate
[ ! -e "$projects/temp.txt" ] || fail elevated "the hand-over is still there"
check elevated_again 1 '' $'No such file or directory (os error 2)\n' elevatedupdate

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
