#!/usr/bin/env bash
# Runs the built velk as a user would and compares what it prints with the
# golden files: help and version texts, every kind of usage error with its
# exit code, the completion scripts (bash driven through COMP_WORDS, zsh
# checked by zsh itself) and the log file.
# Usage: cli_test.sh VELK GOLDEN_DIR
# With VELK_UPDATE_GOLDEN=1 the golden files are written instead of compared.
set -uo pipefail

velk="$(realpath "$1")"
golden="$(realpath "$2")"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config" "$work/projects" "$work/run"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" VELKIT_CONFIG_DIR="$work/config"
export VELKIT_DEFAULT_PROJECTS_DIR="$work/projects"
unset VELK_LOG
# shellcheck source=require_program.sh
source "$(dirname "$0")/require_program.sh"

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# Compares one output stream with its golden file; no golden file means the
# stream must be empty.
compare() {
  local name="$1" stream="$2" actual="$3"
  local expected="$golden/$name.$stream"
  if [ -n "${VELK_UPDATE_GOLDEN:-}" ]; then
    if [ -s "$actual" ]; then cp "$actual" "$expected"; else rm -f "$expected"; fi
    return
  fi
  if [ -f "$expected" ]; then
    if ! diff -u "$expected" "$actual" >"$work/diff"; then
      fail "$name" "$stream differs from $expected"
      cat "$work/diff"
    fi
  elif [ -s "$actual" ]; then
    fail "$name" "unexpected $stream:"
    cat "$actual"
  fi
}

# run NAME EXIT_CODE ARGS...: runs velk in the work directory and checks
# its exit code, standard output and standard error.
run() {
  local name="$1" code="$2"
  shift 2
  (cd "$work/run" && "$velk" "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  compare "$name" stdout "$work/out"
  compare "$name" stderr "$work/err"
}

# --- help and version (exit 0, standard output) ---
run help 0 --help
run help_short 0 -h
run help_subcommand 0 help
run version 0 --version
run version_short 0 -V
run help_download 0 download --help
run help_exercises 0 help exercises
run help_login 0 login -h
run help_test 0 test --help
run help_update 0 update -h
run help_generate_completions 0 generate-completions --help
run help_help 0 help help
cmp -s "$golden/help.stdout" "$golden/help_short.stdout" || fail help "-h and --help differ"
cmp -s "$golden/help.stdout" "$golden/help_subcommand.stdout" || fail help "help and --help differ"
for hidden in testmode fetchupdate cleartemp elevateddownload elevatedupdate generate-completions; do
  if grep -q -- "$hidden" "$golden/help.stdout"; then fail help "the help shows $hidden"; fi
done

# --- usage errors (exit 2, standard error) ---
run no_arguments 2
run missing_subcommand 2 --no-update
run unknown_subcommand 2 frobnicate
run misspelled_subcommand 2 donwload
run unknown_switch 2 --bogus courses
run switch_with_value 2 --force-update=yes courses
run repeated_switch 2 -u -u courses
run root_switch_after_subcommand 2 download --no-update
run option_of_another_subcommand 2 exercises --course c1
run option_without_value 2 download -c
run misspelled_option 2 download --cours c1
run extra_positional 2 test ex1 ex2
run missing_shell 2 generate-completions
run unknown_shell 2 generate-completions fish
run unknown_help_topic 2 help frobnicate
run invalid_utf8 2 $'\xff'

# --- accepted command lines reach their guards or handlers ---
run accepted_testmode 1 --testmode courses
run accepted_hidden 1 cleartemp
run accepted_download 1 -u download -c "Ohjelmointi 1" -d
run accepted_test 1 test -- -odd-name

# --- completion scripts ---
run completions_bash 0 generate-completions bash
run completions_zsh 0 generate-completions zsh
run completions_powershell 0 generate-completions powershell

# Bash: sourced, then asked as the shell would ask it. Each line is
# "words to complete|expected offers".
"$velk" generate-completions bash >"$work/velk.bash"
while IFS='|' read -r words expected; do
  got="$(bash --norc --noprofile -c '
    source "$1" || exit 9
    eval "COMP_WORDS=($2)"
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    _velk
    echo "${COMPREPLY[*]}"' bash "$work/velk.bash" "$words")"
  [ "$got" = "$expected" ] || fail "bash completion" "'$words' offers '$got', expected '$expected'"
done <<'CASES'
velk ''|-d --no-update -u --force-update -h --help -V --version courses download exercises login logout organization paste submit test update help
velk c|courses
velk -|-d --no-update -u --force-update -h --help -V --version
velk --no-update do|download
velk e|exercises
velk download -|-c --course -d --currentdir -h --help
velk download --c|--course --currentdir
velk download --course ''|
velk login --n|--non-interactive
velk update -|-d --currentdir -h --help
velk help s|submit
velk generate-completions ''|-h --help bash zsh powershell
velk generate-completions z|zsh
velk cleart|
velk frobnicate ''|
CASES
if bash -c 'source "$1"; complete -p velk' bash "$work/velk.bash" | grep -q -- '-F _velk'; then :; else
  fail "bash completion" "the script does not register _velk for velk"
fi

# Zsh: the script must be valid zsh and register itself once loaded.
if require_program zsh; then
  "$velk" generate-completions zsh >"$work/_velk"
  zsh -n "$work/_velk" || fail "zsh completion" "zsh -n rejects the script"
  got="$(zsh -f -c 'autoload -U compinit && compinit -u -D && source "$1" && print -r -- "$_comps[velk]"' zsh "$work/_velk" 2>&1)"
  [ "$got" = "_velk" ] || fail "zsh completion" "loading registers '$got', not _velk"
fi

# --- the log file ---
log="$work/run/velkterm.log"

# Without the variable (or with it empty) no log file is made or touched.
(cd "$work/run" && "$velk" courses) >/dev/null 2>&1
[ $? = 1 ] || fail "log off" "exit code $?"
[ -e "$log" ] && fail "log off" "velkterm.log was created"
echo "from before" >"$log"
(cd "$work/run" && VELK_LOG= "$velk" courses) >/dev/null 2>&1
[ $? = 1 ] || fail "log off" "exit code $?"
[ "$(cat "$log")" = "from before" ] || fail "log off" "an old velkterm.log was changed"
rm -f "$log"

# With it, the file holds the records in their layout.
(cd "$work/run" && VELK_LOG=info "$velk" --testmode generate-completions bash) \
  >/dev/null 2>"$work/out" || fail "log on" "exit code $?"
[ "$(cat "$work/out")" = "No Auto-Updates" ] || fail "log on" "printed: $(cat "$work/out")"
if [ -f "$log" ]; then
  mapfile -t lines <"$log"
  ts='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6}Z'
  [[ "${lines[0]:-}" =~ ^\ \ ${ts}\ \ INFO\ velk:\ starting,\ version:\ 1\.1\.2,\ command:\ generate-completions$ ]] ||
    fail "log on" "first line is '${lines[0]:-}'"
  [[ "${lines[1]:-}" =~ ^\ \ \ \ at\ app/main\.cpp:[0-9]+$ ]] || fail "log on" "second line is '${lines[1]:-}'"
  [ "${#lines[@]}" = 3 ] && [ -z "${lines[2]}" ] || fail "log on" "the record does not end with one empty line"
  [ "$(stat -c %a "$log")" = 600 ] || fail "log on" "mode $(stat -c %a "$log"), not 600"
else
  fail "log on" "no velkterm.log"
fi

# A level filter that lets nothing through makes an empty file; one that
# cannot be read, or a file that cannot be made, leaves logging off with a
# red line on standard output, and the command still runs (to its login
# guard, which fails here).
rm -f "$log"
(cd "$work/run" && VELK_LOG=velkit=trace "$velk" courses) >/dev/null 2>&1
[ $? = 1 ] || fail "log filtered" "exit code $?"
[ -f "$log" ] && [ ! -s "$log" ] || fail "log filtered" "velkterm.log is missing or not empty"
rm -f "$log"
(cd "$work/run" && VELK_LOG=loud "$velk" courses) >"$work/out" 2>"$work/err"
[ $? = 1 ] || fail "log filter unreadable" "the command did not run to its guard"
compare log_filter_unreadable stdout "$work/out"
compare log_filter_unreadable stderr "$work/err"
[ -e "$log" ] && fail "log filter unreadable" "velkterm.log was created"
(cd "$work/run" && VELK_LOG=loud "$velk" --testmode courses) >"$work/out" 2>"$work/err"
compare log_filter_unreadable_testmode stdout "$work/out"
mkdir "$log"
(cd "$work/run" && VELK_LOG=info "$velk" courses) >"$work/out" 2>"$work/err"
[ $? = 1 ] || fail "log file not creatable" "the command did not run to its guard"
compare log_file_not_creatable stdout "$work/out"
compare log_file_not_creatable stderr "$work/err"
rmdir "$log"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
