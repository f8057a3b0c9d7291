#!/usr/bin/env bash
# login, logout and organization of the built velk in test mode: the prompts,
# trimming, the typed organisation choice, and what stays stored after a
# failure. Usage: login_test.sh VELK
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
export VELK_TESTMODE_USER="alice" VELK_TESTMODE_PASSWORD="open sesame"
config="$work/config/velk-velkterm/config.toml"

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# check NAME CODE STDIN STDOUT ARGS...: runs velk in test mode without the
# update check, feeding STDIN; compares the exit code, stdout in full and a
# stderr holding just the update gate's notice.
check() {
  local name="$1" code="$2" input="$3" out="$4"
  shift 4
  (cd "$work/run" && printf %s "$input" | "$velk" --testmode "$@") >"$work/out" 2>"$work/err"
  local rc=$?
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  [ "$(cat "$work/out"; echo .)" = "$out." ] ||
    fail "$name" "stdout is '$(cat -v "$work/out")', expected '$(printf %s "$out" | cat -v)'"
  [ "$(cat "$work/err")" = "No Auto-Updates" ] || fail "$name" "stderr is '$(cat -v "$work/err")'"
}

# has NAME LINE: the settings file holds the line.
has() { grep -qxF "$2" "$config" || fail "$1" "settings lack '$2': $(cat "$config" 2>/dev/null)"; }
lacks() { ! grep -qF "$2" "$config" 2>/dev/null || fail "$1" "settings still hold '$2'"; }

prompts='Email / username: Password: '
listing=$'Available Organizations:\n\n----------\ntest organization Slug: test\nimaginary test organization Slug: imag\n\nChoose organization by writing its slug: '

# --- refused input: nothing is stored ---
check blank_user 1 $'  \t \nsecret\n' "Email / username: Username cannot be empty!"$'\n' login --non-interactive
check wrong_password 1 $'alice\nopen\n' "${prompts}Wrong username or password"$'\n' login --non-interactive
check wrong_user 1 $'Alice\nopen sesame\n' "${prompts}Wrong username or password"$'\n' login --non-interactive
[ ! -e "$config" ] || lacks no_login_stored "test_login"

# --- the typed form; both answers and the slug are trimmed, the password is
# read as an ordinary line, and test mode stops after the organisation ---
check login_typed 0 $' alice \n  open sesame \t\n  imag \n' "${prompts}Logged in successfully!"$'\n'"$listing" \
  login --non-interactive
has login_typed 'organization = "imag"'
has login_typed 'test_login = "velk-test-user"'

# --- a second login is refused by the guard ---
check login_again 1 $'alice\nopen sesame\n' "Already logged in. Please logout first with 'velk logout'"$'\n' \
  login --non-interactive

# --- organization: by typed slug, case matters; the name is shown ---
check org_typed 0 $'test\n' "${listing}Selected test organization as organization."$'\n' organization --non-interactive
check org_case 1 $'TEST\n' "${listing}No such organization for the given slug: TEST"$'\n' \
  organization --non-interactive
check org_eof 1 '' "${listing}No such organization for the given slug: "$'\n' organization --non-interactive
has org_kept 'organization = "test"'

# --- logout keeps the organisation ---
check logout 0 '' "Logged out successfully."$'\n' logout
lacks logout "test_login"
has logout 'organization = "test"'
check logout_again 1 '' "No login found. Login to use this command with 'velk login'"$'\n' logout

# --- a bad slug after a good login: the login stays, the error is wrapped ---
check login_bad_slug 1 $'alice\nopen sesame\nnowhere\n' \
  "${prompts}Logged in successfully!"$'\n'"${listing}Could not set organization: No such organization for the given slug: nowhere"$'\n' \
  login --non-interactive
has login_bad_slug 'test_login = "velk-test-user"'

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
