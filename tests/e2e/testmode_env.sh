# Sourced by the end-to-end scripts that run the built velk in test mode:
# a throw-away home, settings and projects folder, and the `check` helper.
# Expects VELK_BIN; the settings file gets `projects_dir` plus any lines in
# SETTINGS_EXTRA. stderr must hold just the update gate's notice, unless
# CHECK_STDERR=0 lets it through (test mode's bar draws there).

velk="$(realpath "$VELK_BIN")"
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
printf 'projects_dir = "%s"\n%s' "$projects" "${SETTINGS_EXTRA:-}" >"$config"

failures=0
fail() {
  echo "FAIL [$1]: $2"
  failures=$((failures + 1))
}

# expect NAME CODE STDOUT [STDERR]: compares the last run's exit code (rc)
# and the streams it left in $work/out and $work/err, in full; without STDERR
# the error stream is not compared.
expect() {
  local name="$1" code="$2" out="$3"
  [ "$rc" = "$code" ] || fail "$name" "exit code $rc, expected $code"
  [ "$(cat "$work/out"; echo .)" = "$out." ] ||
    fail "$name" "stdout is '$(cat -v "$work/out")', expected '$(printf %s "$out" | cat -v)'"
  if [ "$#" -ge 4 ]; then
    [ "$(cat "$work/err"; echo .)" = "$4." ] ||
      fail "$name" "stderr is '$(cat -v "$work/err")', expected '$(printf %s "$4" | cat -v)'"
  fi
}

# check NAME CODE STDIN STDOUT ARGS...: velk in test mode, fed STDIN; stderr
# must hold just the update gate's notice unless CHECK_STDERR=0.
check() {
  local name="$1" code="$2" input="$3" out="$4"
  shift 4
  (cd "$work/run" && printf %s "$input" | "$velk" --testmode "$@") >"$work/out" 2>"$work/err"
  rc=$?
  if [ "${CHECK_STDERR:-1}" = 1 ]; then
    expect "$name" "$code" "$out" $'No Auto-Updates\n'
  else
    expect "$name" "$code" "$out"
  fi
}
