# shellcheck shell=bash
# Sourced by the end-to-end scripts that drive programs in a real terminal:
# tmux panes of 80x24 on a server of their own. Keys go in with `keys`
# (send-keys), the screen comes back with `screen` (capture-pane), and every
# run records the terminal's modes (stty) before and after, so that a script
# can check that the program gave the terminal back as it found it.
# Exits with 77 (skipped) when tmux is missing, or fails under
# VELK_REQUIRE_ALL_TOOLS=1. A script that needs more clean-up on exit defines
# the function `cleanup_more`.

# shellcheck source=require_program.sh
source "$(dirname "${BASH_SOURCE[0]}")/require_program.sh"
require_program tmux || exit 77

export LC_ALL=C.UTF-8 LANG=C.UTF-8
tmux_work="$(mktemp -d)"
socket="velk-e2e-$$-$RANDOM"
tmux_cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if declare -F cleanup_more >/dev/null; then cleanup_more; fi
  rm -rf "$tmux_work"
}
trap tmux_cleanup EXIT

failures=0
scenario=""
session=""
fail() {
  echo "FAIL [$scenario]: $*"
  echo "--- screen ---"
  screen || true
  echo "--------------"
  failures=$((failures + 1))
}

screen() { tmux -L "$socket" capture-pane -p -t "$session"; }

# Waits until the screen shows the fixed text (failing after a minute, far
# longer than a loaded machine needs).
wait_for() {
  local text="$1" deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "never showed: $text"
  return 1
}

# The screen's non-blank lines, a line that the terminal wrapped joined
# again, trailing spaces dropped, and a progress bar's elapsed time
# "[00:00:01]" written as "[hh:mm:ss]".
screen_lines() {
  tmux -L "$socket" capture-pane -p -J -t "$session" |
    sed -E 's/ +$//; s/\[[0-9]{2}:[0-9]{2}:[0-9]{2}\]/[hh:mm:ss]/g' | grep -v '^$' || true
}

# Waits (at most a minute) until the screen's non-blank lines are exactly the
# arguments, one a line (a screen caught halfway through a redraw is only
# looked at again).
wait_lines() {
  local want deadline=$((SECONDS + 60))
  want="$(printf '%s\n' "$@")"
  while [ "$SECONDS" -lt "$deadline" ]; do
    if [ "$(screen_lines)" = "$want" ]; then return 0; fi
    sleep 0.05
  done
  fail "the screen never showed exactly:"$'\n'"$want"
  return 1
}

expect_screen() { screen | grep -qF -- "$1" || fail "screen lacks: $1"; }
expect_not_screen() { if screen | grep -qF -- "$1"; then fail "screen shows: $1"; fi; }

# The variables named here, when set, are exported into every pane (a tmux
# server keeps the environment it was started with, not the script's later one).
PANE_ENV=()
# The directory the next runs start in; empty: a fresh one of their own.
PANE_DIR=""

# Starts a session whose pane records the terminal modes, runs the command,
# records them again and reports both, then stays open for capture-pane.
# Each scenario has a session of its own on the one server (killing the
# server between scenarios races with starting the next one).
runs=0
start() {
  scenario="$1"
  shift
  runs=$((runs + 1))
  session="velk$runs"
  local dir="$tmux_work/$session"
  mkdir "$dir"
  {
    local name
    for name in "${PANE_ENV[@]}"; do
      if [ -n "${!name+set}" ]; then printf 'export %s=%q\n' "$name" "${!name}"; fi
    done
    printf 'cd %q\n' "${PANE_DIR:-$dir}"
    printf 'stty -g > %q\n' "$dir/before"
    printf '%q ' "$@"
    echo
    echo 'rc=$?'
    printf 'stty -g > %q\n' "$dir/after"
    # shellcheck disable=SC2016 # expanded in the pane
    echo 'echo "exit=$rc"'
    printf 'if cmp -s %q %q; then echo "tty restored"; else echo "tty changed"; fi\n' \
      "$dir/before" "$dir/after"
    echo 'exec sleep 600'
  } > "$dir/run.sh"
  tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 24 -c "$dir" "bash $dir/run.sh"
}

keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }

# After the run: the modes as before, the normal screen and a visible cursor.
expect_restored() {
  wait_for "tty restored" || return 0
  local modes
  modes="$(tmux -L "$socket" display-message -p -t "$session" '#{alternate_on} #{cursor_flag}')"
  [ "$modes" = "0 1" ] || fail "alternate screen and cursor flags are '$modes', not '0 1'"
}

# Ends the script with the summary of the checks.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all terminal checks passed"
  exit 0
}
