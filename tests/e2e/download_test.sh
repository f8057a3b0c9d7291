#!/usr/bin/env bash
# download and elevateddownload of the built velk in test mode: the course
# lookup by exact name, the target directory, and the hand-over file taken,
# deleted and split at its first ";".
# Usage: download_test.sh VELK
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
printf 'projects_dir = "%s"\norganization = "test"\n' "$projects" >"$config"

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# check NAME CODE STDIN STDOUT ARGS... (the test-mode bar draws on stderr)
check() {
  local name="$1" code="$2" input="$3" out="$4"
  shift 4
  (cd "$work/run" && printf %s "$input" | "$velk" --testmode --no-update "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  [ "$(cat "$work/out"; echo .)" = "$out." ] ||
    fail "$name" "stdout is '$(cat -v "$work/out")', expected '$(printf %s "$out" | cat -v)'"
}

# --- the hand-over needs no login; without the file the system's error and no prompt ---
check elevated_missing 1 '' $'No such file or directory (os error 2)\n' elevateddownload

check download_logged_out 1 '' "No login found. Login to use this command with 'velk login'"$'\n' \
  download --course test-velk-test-course
printf 'projects_dir = "%s"\norganization = "test"\ntest_login = "velk-test-user"\n' "$projects" >"$config"

# --- the exact, case-sensitive name only ---
check unknown_course 1 '' $'Could not find course with that name\n' download --course Test-velk-test-course
check download 0 '' $'\nDownload was successful!\n' download --course test-velk-test-course
check download_currentdir 0 '' $'\nDownload was successful!\n' download --course test-velk-test-course --currentdir
[ ! -e "$projects/temp.txt" ] || fail download "a hand-over was left behind"

# --- the target comes from the file, the name is the part after the first ";" ---
printf '%s;test-velk-test-course;ignored' "$work/run" >"$projects/temp.txt"
check elevated 0 $'\n' $'\nDownload was successful!\nPress any enter to continue...' elevateddownload
[ ! -e "$projects/temp.txt" ] || fail elevated "the hand-over is still there"

printf '/a;b;test-velk-test-course' >"$projects/temp.txt"
check elevated_semicolon_path 1 '' $'Could not find course with that name\n' elevateddownload
[ ! -e "$projects/temp.txt" ] || fail elevated_semicolon_path "the hand-over is still there"

printf 'no separator' >"$projects/temp.txt"
check elevated_no_course 1 '' $'The hand-over file names no course\n' elevateddownload

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
