#!/usr/bin/env bash
# Drives the selection list and a progress bar in a real terminal: a tmux
# pane of 80x24 on a server of its own. Keys go in with send-keys, the
# screen comes back with capture-pane, and after each run the terminal's
# modes (stty), the alternate screen and the cursor must be as before.
# Usage: interactive_list_test.sh LIST_DRIVER PROGRESS_DRIVER
set -euo pipefail

list_driver="$1"
progress_driver="$2"
# shellcheck source=tmux_env.sh
source "$(dirname "$0")/tmux_env.sh"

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

finish
