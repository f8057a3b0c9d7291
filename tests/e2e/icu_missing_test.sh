#!/usr/bin/env bash
# An installation whose ICU cannot be loaded: the first text beyond ASCII
# ends velk with one line naming the library and the loader's reason, exit
# code 1 and the terminal as it was, whether ICU is first needed by a menu
# in raw mode on the alternate screen or by a command's own work (the make
# plugin reading its points). The loader finds an empty file of ICU's name
# first on LD_LIBRARY_PATH.
# Usage: icu_missing_test.sh VELK ICU_LIBRARY (the name velk loads, libicuuc.so.N)
set -uo pipefail

velk="$(realpath "$1")"
library="$2"
# shellcheck source=tmux_env.sh
source "$(dirname "$0")/tmux_env.sh"

unset VELK_LOG VELKIT_VELK_ROOT_URL
home="$tmux_work/home"
mkdir -p "$home/config/velk-velkterm" "$home/projects/velkterm"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" VELKIT_CONFIG_DIR="$home/config"
export VELKIT_DEFAULT_PROJECTS_DIR="$home/projects"
PANE_ENV=(PATH HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME VELKIT_CONFIG_DIR
          VELKIT_DEFAULT_PROJECTS_DIR)
projects="$home/projects/velkterm"
printf 'projects_dir = "%s"\norganization = "test"\ntest_login = "velk-test-user"\n' "$projects" \
  >"$home/config/velk-velkterm/config.toml"

# A folder name beyond ASCII: the error that names it must not need ICU itself.
broken="$tmux_work/broken-icu-ä"
mkdir "$broken"
: >"$broken/$library"
error="Text beyond ASCII needs the ICU library: failed to load $library: $broken/$library: file too short"

# A small a-umlaut typed as the filter is the menu's first text beyond ASCII.
menu_filter() {
  start menu_filter env LD_LIBRARY_PATH="$broken" "$velk" --testmode organization
  wait_lines "Select your organization:" ">> View all organizations" "Press keys to filter" || return
  keys -l "ä"
  wait_for "tty " || return
  wait_lines "No Auto-Updates" "Fetching organizations..." "$error" "exit=1" "tty restored" || return
  expect_restored
  # The settings are as they were.
  grep -qxF 'organization = "test"' "$home/config/velk-velkterm/config.toml" ||
    fail "the settings changed: $(cat "$home/config/velk-velkterm/config.toml")"
}

# A make exercise whose points file names a point beyond ASCII.
make_points() {
  local ex="$projects/course/make-ex"
  mkdir -p "$ex/src" "$ex/test"
  printf 'course = "course"\n[exercises.make-ex]\nid = 1\nchecksum = "c"\n' \
    >"$projects/course/course_config.toml"
  printf 'test:\n\t@true\nrun-test-with-valgrind:\n\t@exit 1\nrun-test:\n\t@true\n' >"$ex/Makefile"
  printf '[test] [t1] pisteet-ä\n' >"$ex/test/velk_available_points.txt"
  PANE_DIR="$ex"
  start make_points env LD_LIBRARY_PATH="$broken" "$velk" --testmode test
  PANE_DIR=""
  wait_for "tty " || return
  wait_lines "No Auto-Updates" "$error" "exit=1" "tty restored" || return
  expect_restored
}

menu_filter
if require_program make; then make_points; fi

finish
