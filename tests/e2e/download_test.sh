#!/usr/bin/env bash
# download and elevateddownload of the built velk in test mode: the course
# lookup by exact name, the target directory, and the hand-over file taken,
# deleted and split at its first ";".
# Usage: download_test.sh VELK
set -uo pipefail

VELK_BIN="$1"
SETTINGS_EXTRA=$'organization = "test"\n'
CHECK_STDERR=0  # the test-mode bar draws on stderr
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"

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

# --- a current directory whose path is not UTF-8 could not be handed over ---
odd="$work/run/odd"$'\xff'
mkdir "$odd"
(cd "$odd" && "$velk" --testmode download --course test-velk-test-course --currentdir) \
  </dev/null >"$work/out" 2>"$work/err"
rc=$?
expect download_not_utf8 1 "Cannot download to $work/run/odd"$'\xef\xbf\xbd: the path is not valid UTF-8\n'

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
