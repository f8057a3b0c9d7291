#!/usr/bin/env bash
# The built velk's menus in a real terminal (tmux), against the fake course
# server and in test mode: the organisation menus of `login` and
# `organization`, the course menus of `download`, `exercises` and the login's
# course offer, and the course and exercise menus of `submit`, `paste` and
# `test`. Each run checks the screens on the way, the lines left after the
# menus, the exit code, the terminal's modes, and what the choice changed
# (the stored organisation, the downloaded course, the server's submissions).
# Usage: menus_test.sh VELK SERVER SCENARIOS_DIR
set -uo pipefail

velk="$(realpath "$1")"
server="$(realpath "$2")"
scenarios="$(realpath "$3")"
# shellcheck source=tmux_env.sh
source "$(dirname "$0")/tmux_env.sh"

unset VELK_LOG VELKIT_VELK_ROOT_URL VELK_TESTMODE_USER VELK_TESTMODE_PASSWORD
PANE_ENV=(PATH HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME VELKIT_CONFIG_DIR
          VELKIT_DEFAULT_PROJECTS_DIR VELKIT_VELK_ROOT_URL VELK_TESTMODE_USER VELK_TESTMODE_PASSWORD)

org_title="Select your organization:"
hint="Press keys to filter"

# A throw-away home, settings and projects folder for the runs that follow.
fresh_home() {
  local home="$tmux_work/$1"
  mkdir -p "$home/home" "$home/config"
  export HOME="$home/home" XDG_CONFIG_HOME="$home/home/.config" XDG_DATA_HOME="$home/home/.local/share"
  export XDG_CACHE_HOME="$home/home/.cache" VELKIT_CONFIG_DIR="$home/config"
  export VELKIT_DEFAULT_PROJECTS_DIR="$home/projects"
  config="$home/config/velk-velkterm/config.toml"
  credentials="$home/config/velk-velkterm/credentials.json"
  projects="$home/projects/velkterm"
  PANE_DIR=""
}

expect_setting() {
  grep -qxF -- "$1" "$config" 2>/dev/null || fail "the settings lack '$1': $(cat "$config" 2>&1)"
}

# The line is on the screen in bold green (32) or bold red (31).
expect_colored() {
  local color="$1" text="$2"
  tmux -L "$socket" capture-pane -p -e -t "$session" | grep -qF -- $'\e[1m\e['"$color"'m'"$text" ||
    fail "'$text' is not in colour $color"
}

# The server runs until stop_server; its standard input is a pipe from a
# watcher of this script, so that it also stops when the script is killed.
server_pid=""
start_server() {
  local out="$tmux_work/server.out"
  : >"$out"
  { while kill -0 $$; do sleep 1; done; } 2>/dev/null |
    "$server" --scenario "$1" --port 0 --stop-on-stdin-eof >"$out" &
  server_pid=$!
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -q '^listening on 127\.0\.0\.1:' "$out" && break
    sleep 0.05
  done
  local address
  address="$(sed -n 's/^listening on //p' "$out")"
  [ -n "$address" ] || { echo "the server did not start"; exit 1; }
  export VELKIT_VELK_ROOT_URL="http://$address"
}
# (Waiting for the job would wait for the watcher too.)
stop_server() {
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2>/dev/null
  for _ in $(seq 200); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  server_pid=""
}
# shellcheck disable=SC2317 # called by the clean-up on exit
cleanup_more() { stop_server; }

# The exercise ids of the submissions the server has received, in order; a
# paste's with "paste:" and its message as JSON.
submitted() {
  python3 -c 'import json, sys, urllib.request
subs = json.load(urllib.request.urlopen(sys.argv[1] + "/__fake/submissions"))
print(" ".join(str(s["exercise_id"]) + (":paste:" + json.dumps(s["message_for_paste"]) if s["paste"] else "")
               for s in subs))' "$VELKIT_VELK_ROOT_URL"
}

expect_submitted() {
  local got
  got="$(submitted)"
  [ "$got" = "$1" ] || fail "the server received submissions of '$got', expected '$1'"
}

# Types the user name and the password of the login prompts.
answer_login() {
  wait_for "Email / username:" || return
  keys -l "$1"
  keys Enter
  wait_for "Password:" || return
  keys -l "$2"
  keys Enter
}

# ---------------------------------------------------------------------------
# The menus scenario: pinned and other organisations (one outside ASCII),
# course titles differing only in letter case (also outside ASCII), two
# courses of one title, an organisation without courses.

org_menu=("$org_title" ">> alpha" "   beta" "   View all organizations" "$hint")
all_orgs=("   alpha" "   beta" "   delta" "   gamma" "   Ääni-opisto")

login_to_unicode_org() {
  start login "$velk" login
  answer_login student password || return
  wait_lines "${org_menu[@]}" || return
  # The last entry stays whatever the filter.
  keys -l "zz"
  wait_lines "$org_title" ">> View all organizations" "zz" || return
  keys Enter
  wait_lines "$org_title" ">> alpha" "${all_orgs[@]:1}" "$hint" || return
  # A small a-umlaut finds the capital one.
  keys -l "ä"
  wait_lines "$org_title" ">> Ääni-opisto" "ä" || return
  keys Enter
  # Titles outside ASCII sort without regard to letter case as well.
  wait_lines "Select your course:" ">> Don't download anything" "   äänikirjat" "   Äänitekniikka" \
    "$hint" || return
  keys Enter
  # The login and the organisation stay, no "Logged in".
  wait_lines "No course downloaded." "exit=1" "tty restored" || return
  expect_restored
  expect_setting 'organization = "aani"'
  [ -f "$credentials" ] || fail "no stored login"
}

organization_escape() {
  start organization_escape "$velk" organization
  wait_lines "${org_menu[@]}" || return
  keys Escape
  wait_lines "Didn't select any organization" "exit=1" "tty restored" || return
  expect_colored 31 "Didn't select any organization"
  expect_restored
  expect_setting 'organization = "aani"'
}

organization_interrupt() {
  start organization_interrupt "$velk" organization
  wait_lines "${org_menu[@]}" || return
  keys Up  # wraps round to the last entry
  wait_lines "$org_title" "   alpha" "   beta" ">> View all organizations" "$hint" || return
  keys Enter
  wait_lines "$org_title" ">> alpha" "${all_orgs[@]:1}" "$hint" || return
  keys Down
  wait_lines "$org_title" "   alpha" ">> beta" "${all_orgs[@]:2}" "$hint" || return
  keys C-c
  # Control+c ends the program at once, as a success, with nothing printed.
  wait_lines "exit=0" "tty restored" || return
  expect_restored
  expect_setting 'organization = "aani"'
}

organization_choose() {
  local name="$1"
  shift
  start "organization_$name" "$velk" organization
  wait_lines "${org_menu[@]}" || return
  keys "$@"
  keys Enter
  wait_lines "Selected $name as organization." "exit=0" "tty restored" || return
  expect_colored 32 "Selected $name as organization."
  expect_restored
  expect_setting "organization = \"$name\""
}

download_without_courses() {
  start download_empty "$velk" download
  wait_lines "Select your course:" "$hint" || return
  keys Enter  # nothing to choose: nothing happens
  sleep 0.3
  wait_lines "Select your course:" "$hint" || return
  keys Escape
  wait_lines "Didn't select any course" "exit=1" "tty restored" || return
  expect_restored
}

# Sorted by title without regard to letter case, equal titles in the
# server's order (which has the small "apple basics" first).
course_menu=("Select your course:" ">> apple basics" "   Apple Basics" "   Twin" "   Twin" "   Zeta" "$hint")

download_twin() {
  start download_twin "$velk" download
  wait_lines "${course_menu[@]}" || return
  keys -l "twinx"
  wait_lines "Select your course:" "twinx" || return
  keys BSpace
  wait_lines "Select your course:" ">> Twin" "   Twin" "twin" || return
  keys Down
  wait_lines "Select your course:" "   Twin" ">> Twin" "twin" || return
  keys Enter
  # Either entry of a shared title is the first course of that title.
  wait_lines "Successfully downloaded 2 out of 2 exercises." " 100%[█████████████████████████] [hh:mm:ss]" \
    "Exercises downloaded successfully to $projects" "exit=0" "tty restored" || return
  expect_restored
  local found
  found="$(cd "$projects" && find . -mindepth 2 -maxdepth 2 -type d | sort | tr '\n' ' ')"
  [ "$found" = "./twin-first/ex-one ./twin-first/ex-two " ] || fail "downloaded: $found"
}

download_interrupt() {
  start download_interrupt "$velk" download
  wait_lines "${course_menu[@]}" || return
  keys -l "zeta"
  wait_lines "Select your course:" ">> Zeta" "zeta" || return
  keys C-c
  # What was on the screen before the menu is back.
  wait_lines "No Auto-Updates" "Fetching courses..." "exit=0" "tty restored" || return
  expect_restored
  [ ! -e "$projects/zeta-course" ] || fail "zeta-course was downloaded"
}

# A terminal made smaller while the menu is up: the list is drawn again at
# the new size and scrolls to keep the highlighted row in view.
download_small_terminal() {
  start download_small "$velk" download
  wait_lines "${course_menu[@]}" || return
  tmux -L "$socket" resize-window -t "$session" -x 40 -y 6
  wait_lines "Select your course:" ">> apple basics" "   Apple Basics" "   Twin" "   Twin" "$hint" || return
  keys Left  # wraps round to the last course
  wait_lines "Select your course:" "   Apple Basics" "   Twin" "   Twin" ">> Zeta" "$hint" || return
  keys Escape
  wait_lines "Didn't select any course" "exit=1" "tty restored" || return
  expect_restored
}

exercises_of_chosen_course() {
  start exercises "$velk" exercises
  wait_lines "${course_menu[@]}" || return
  keys Right Enter
  # The course of the chosen title, not the one of the same title in other case.
  wait_lines "Course name: apple-upper" "Deadline: none" "Soft deadline: none" \
    "  Not completed: apple-ex" "exit=0" "tty restored" || return
  expect_restored
}

exercise_menus=("First select course:" ">> twin-first" "$hint")
# Only the downloaded exercises of the course (not the locked one).
exercise_menu=("Select exercise:" ">> ex-one" "   ex-two" "$hint")

submit_from_menus() {
  start submit "$velk" submit
  wait_lines "${exercise_menus[@]}" || return
  keys Enter
  wait_lines "${exercise_menu[@]}" || return
  keys Up  # wraps round to the last exercise
  wait_lines "Select exercise:" "   ex-one" ">> ex-two" "$hint" || return
  keys Enter
  wait_for "exit=" || return
  wait_lines "You can view your submission at: $VELKIT_VELK_ROOT_URL/submissions/1001" \
    "Submission finished processing!" " 100%[█████████████████████████] [hh:mm:ss]" \
    "All tests passed on server!" "Points permanently awarded: [t.2]" "exit=0" "tty restored" || return
  expect_restored
  expect_submitted "132"
}

submit_escape() {
  local level="$1" text="$2"
  start "submit_escape_$level" "$velk" submit
  wait_lines "${exercise_menus[@]}" || return
  if [ "$level" = exercise ]; then
    keys Enter
    wait_lines "${exercise_menu[@]}" || return
  fi
  keys Escape
  wait_lines "Error finding exercise: $text" "exit=1" "tty restored" || return
  expect_restored
  expect_submitted "132"
}

# After the menus the paste message is read as a line of the terminal.
paste_from_menus() {
  start paste "$velk" paste
  wait_lines "${exercise_menus[@]}" || return
  keys Enter
  wait_lines "${exercise_menu[@]}" || return
  keys Enter
  wait_lines "Write a paste message, enter sends it:" || return
  keys -l "see the loop"
  keys Enter
  wait_for "exit=" || return
  local lines
  lines="$(screen_lines)"
  [ "$(sed -n 1,2p <<<"$lines")" = $'Write a paste message, enter sends it:\nsee the loop' ] ||
    fail "the message was not read after the menus"
  grep -qE "^Paste finished, running at $VELKIT_VELK_ROOT_URL/paste/[0-9a-z]+\$" <<<"$lines" ||
    fail "no paste address"
  [ "$(tail -n 2 <<<"$lines")" = $'exit=0\ntty restored' ] || fail "the paste failed"
  expect_restored
  expect_submitted '132 131:paste:"see the loop\n"'
}

# Keys typed before the exercise menu is up are not lost between the menus.
test_typed_ahead() {
  start test_typed_ahead "$velk" test
  wait_lines "${exercise_menus[@]}" || return
  keys Enter Up Enter
  wait_lines "Testing: ex-two" "Test results: 1/1 tests passed" \
    "All tests passed! Submit to server with 'velk submit'" \
    " 100%[████████████████████████████████████████████████████████████████]" \
    "exit=0" "tty restored" || return
  expect_restored
}

fresh_home menus
start_server "$scenarios/menus"
login_to_unicode_org
[ -f "$credentials" ] || finish  # the rest needs the login
organization_escape
organization_interrupt
organization_choose beta Down
download_without_courses
organization_choose alpha -l ALP  # a filter in capitals finds small letters
download_twin
download_interrupt
download_small_terminal
exercises_of_chosen_course
submit_from_menus
submit_escape course "Didn't select any course"
submit_escape exercise "Didn't select any exercise"
test_typed_ahead
paste_from_menus
stop_server

# ---------------------------------------------------------------------------
# The sample scenario: the login's course offer downloads the chosen course,
# and `test` runs the tests of the exercise chosen from the menus.

login_and_download() {
  start login_download "$velk" login
  answer_login student password || return
  wait_lines "$org_title" ">> Velk Demo University" "   View all organizations" "$hint" || return
  keys Enter
  wait_lines "Select your course:" ">> Don't download anything" "   Introduction to Python" \
    "   Python Exam" "$hint" || return
  keys -l "INTRO"
  wait_lines "Select your course:" ">> Introduction to Python" "INTRO" || return
  keys Enter
  wait_lines "Successfully downloaded 3 out of 3 exercises." " 100%[█████████████████████████] [hh:mm:ss]" \
    "Exercises downloaded successfully to $projects" "Logged in" "exit=0" "tty restored" || return
  expect_restored
  expect_setting 'organization = "velk-demo"'
}

test_from_menus() {
  start test_menus "$velk" test
  wait_lines "First select course:" ">> python-intro" "$hint" || return
  keys Enter
  wait_lines "Select exercise:" ">> part00-01_welcome" "   part01-01_hello" "   part01-02_sum" "$hint" || return
  keys -l "sum"
  wait_lines "Select exercise:" ">> part01-02_sum" "sum" || return
  keys Enter
  wait_for "exit=" || return
  wait_lines "Testing: part01-02_sum" \
    "Failed 'TestSumList: test_numbers'" \
    "        0 != 6" \
    "Test results: 1/2 tests passed" \
    "  50%[████████████████████████████████░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░]" \
    "exit=0" "tty restored" || return
  expect_restored
}

test_in_exercise_dir() {
  # Inside a downloaded exercise no menu is shown.
  PANE_DIR="$projects/python-intro/part01-01_hello"
  start test_here "$velk" test
  PANE_DIR=""
  wait_for "exit=0" || return
  local lines
  lines="$(screen_lines)"
  [ "$(head -n 2 <<<"$lines")" = $'No Auto-Updates\nTesting: part01-01_hello' ] ||
    fail "the run does not begin with the test heading"
  grep -qxF "Test results: 0/2 tests passed" <<<"$lines" || fail "no test results"
  expect_restored
}

fresh_home sample
start_server "$scenarios/sample"
login_and_download
[ -f "$credentials" ] || finish
test_from_menus
test_in_exercise_dir
stop_server

# ---------------------------------------------------------------------------
# Test mode: the fixed organisations (none pinned) and courses (no titles).

testmode_login() {
  export VELK_TESTMODE_USER="menu-tester" VELK_TESTMODE_PASSWORD="menu secret"
  start testmode_login "$velk" --testmode login
  answer_login menu-tester "menu secret" || return
  wait_lines "$org_title" ">> View all organizations" "$hint" || return
  keys Enter
  wait_lines "$org_title" ">> imaginary test organization" "   test organization" "$hint" || return
  keys Down Enter
  # No course offer and no "Logged in" in test mode.
  wait_lines "exit=0" "tty restored" || return
  expect_restored
  expect_setting 'organization = "test"'
  unset VELK_TESTMODE_USER VELK_TESTMODE_PASSWORD
}

testmode_download() {
  start testmode_download "$velk" --testmode download
  # Two courses without titles: two empty rows.
  wait_lines "Select your course:" ">>" "$hint" || return
  keys Down
  wait_lines "Select your course:" ">>" "$hint" || return
  keys Enter
  wait_lines "Could not find a course by the given title" "exit=1" "tty restored" || return
  expect_restored
}

fresh_home testmode
testmode_login
testmode_download

finish
