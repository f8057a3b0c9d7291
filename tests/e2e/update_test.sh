#!/usr/bin/env bash
# update and elevatedupdate of the built velk in test mode: the success text,
# the current-directory switch, and the hand-over file taken and deleted.
# Usage: update_test.sh VELK
set -uo pipefail

VELK_BIN="$1"
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"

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
