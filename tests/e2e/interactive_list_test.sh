#!/usr/bin/env bash
# Drives the selection list and a progress bar in a real terminal: a tmux
# pane of 80x24 on a server of its own. Keys go in with send-keys, the
# screen comes back with capture-pane, and after each run the terminal's
# modes (stty), the alternate screen and the cursor must be as before.
# Usage: interactive_list_test.sh LIST_DRIVER PROGRESS_DRIVER
set -euo pipefail

list_driver="$1"
progress_driver="$2"
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

export LC_ALL=C.UTF-8 LANG=C.UTF-8
work="$(mktemp -d)"
socket="velk-e2e-$$-$RANDOM"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL [$scenario]: $*"
  echo "--- screen ---"
  screen || true
  echo "--------------"
  failures=$((failures + 1))
}

screen() { tmux -L "$socket" capture-pane -p -t "$session"; }

# Waits (at most 10 s) until the screen shows the fixed text.
wait_for() {
  local text="$1"
  for _ in $(seq 200); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "never showed: $text"
  return 1
}

expect_screen() { screen | grep -qF -- "$1" || fail "screen lacks: $1"; }
expect_not_screen() { if screen | grep -qF -- "$1"; then fail "screen shows: $1"; fi; }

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
  local dir="$work/$session"
  mkdir "$dir"
  {
    echo 'stty -g > before'
    printf '%q ' "$@"
    echo
    echo 'rc=$?'
    echo 'stty -g > after'
    echo 'echo "exit=$rc"'
    echo 'if cmp -s before after; then echo "tty restored"; else echo "tty changed"; fi'
    echo 'exec sleep 600'
  } > "$dir/run.sh"
  tmux -L "$socket" -f /dev/null new-session -d -s "$session" -x 80 -y 24 -c "$dir" "bash $dir/run.sh"
}

keys() { tmux -L "$socket" send-keys -t "$session" "$@"; }

expect_restored() {
  wait_for "tty restored" || return 0
  local modes
  modes="$(tmux -L "$socket" display-message -p -t "$session" '#{alternate_on} #{cursor_flag}')"
  [ "$modes" = "0 1" ] || fail "alternate screen and cursor flags are '$modes', not '0 1'"
}

title="Select your organization: "
items=(Alpha beta Gamma "Äpfel" delta "View all organizations")

# Filter, move with the arrows, choose with Enter.
start "choose" "$list_driver" "$title" "${items[@]}"
wait_for "Press keys to filter"
expect_screen "Select your organization:"
expect_screen ">> Alpha"
expect_screen "   beta"
keys -l "ä"
wait_for ">> Äpfel"
expect_not_screen "Alpha"
expect_screen "   View all organizations"
keys BSpace
wait_for ">> Alpha"
keys -l "AL"
wait_for "   View all organizations"
expect_not_screen "beta"
expect_not_screen "delta"
keys Down
wait_for ">> View all organizations"
keys Down
wait_for ">> Alpha"
keys Up Up
wait_for ">> Alpha"  # wrapped to the end and back
keys Down Enter
wait_for "chosen: View all organizations"
expect_restored
wait_for "exit=0"

# Esc leaves without a choice.
start "escape" "$list_driver" "$title" "${items[@]}"
wait_for ">> Alpha"
keys -l "g"
wait_for ">> Gamma"
keys Escape
wait_for "no choice"
expect_restored
wait_for "exit=0"

# Control+c ends the program at once, with exit code 0.
start "interrupt" "$list_driver" "$title" "${items[@]}"
wait_for ">> Alpha"
keys C-c
wait_for "exit=0"
expect_not_screen "no choice"
expect_not_screen "chosen"
expect_restored

# A terminating signal while the list is up still gives the terminal back.
start "terminated" "$list_driver" "$title" "${items[@]}"
wait_for ">> Alpha"
shell_pid="$(tmux -L "$socket" display-message -p -t "$session" '#{pane_pid}')"
# The driver is the pane shell's only child.
# Processes come and go while grep reads /proc (other tests run in parallel):
# a vanished one makes grep fail, which must not end the script.
driver_pid="$({ grep -lsE "^PPid:[[:space:]]+$shell_pid\$" /proc/[0-9]*/status || true; } | head -n 1 | cut -d/ -f3)"
if [ -n "$driver_pid" ]; then kill -TERM "$driver_pid"; else fail "no driver process under $shell_pid"; fi
wait_for "exit=143"
expect_restored

# An empty list: only the title and the hint; Enter does nothing.
start "empty" "$list_driver" "Select exercise: "
wait_for "Press keys to filter"
expect_screen "Select exercise:"
keys Enter
sleep 0.3
expect_not_screen "chosen"
keys Escape
wait_for "no choice"
expect_restored

# A progress bar: drawn in place, a line above it, the final state stays.
start "progress" "$progress_driver"
wait_for "bar done"
expect_screen "line above the bar"
expect_screen "Downloaded all"
expect_screen " 100%[█████████████████████████] [00:00:0"
bars="$(screen | grep -cF '%[' || true)"
[ "$bars" = "1" ] || fail "the bar was drawn $bars times instead of once in place"
expect_not_screen "Downloading exercise"
expect_restored

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
