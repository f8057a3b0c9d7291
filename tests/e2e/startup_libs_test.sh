#!/usr/bin/env bash
# The commands that need neither HTTP nor archives start without loading
# libcurl, libzip, libcrypto, libxml2 or ICU (and the many libraries they
# pull in): the loader's own record of what it loads (LD_DEBUG=libs) must not
# name them. Nor does a root address that is an IP address in its normal
# form. An address that only libcurl parses must load libcurl, and a make
# exercise's test run must load libxml2 to read its results, which shows
# the record is read right and that the libraries still come when needed.
# Usage: startup_libs_test.sh VELK
set -uo pipefail

VELK_BIN="$1"
SETTINGS_EXTRA=$'organization = "test"\ntest_login = "velk-test-user"\n'
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"
# shellcheck source=require_program.sh
source "$(dirname "$0")/require_program.sh"

# loaded NAME ARGS...: runs velk under LD_DEBUG=libs; the loader's lines go
# to the file $work/libs.
loaded() {
  local name="$1"
  shift
  (cd "$work/run" && LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/libs" "$velk" "$@") \
    </dev/null >/dev/null 2>&1
  cat "$work"/libs.* >"$work/libs" 2>/dev/null
  rm -f "$work"/libs.*
  # Without the loader's record there is nothing to judge.
  grep -q 'calling init: .*libc\.so' "$work/libs" || fail "$name" "no loader record"
}

for args in "--version" "--help" "--testmode courses"; do
  # shellcheck disable=SC2086
  loaded "$args" $args
  for lib in libcurl libzip libcrypto libjvm libxml2 liblzma libicuuc; do
    if grep -q "$lib" "$work/libs"; then
      fail "$args" "loaded $lib: $(grep -m1 "$lib" "$work/libs")"
    fi
  done
done

# A root address that is an IP address in its normal form needs no libcurl either.
for root in "http://127.0.0.1:9/" "http://[::1]:9/"; do
  VELKIT_VELK_ROOT_URL="$root" loaded "root $root" --testmode courses
  if grep -q libcurl "$work/libs"; then
    fail "root $root" "loaded libcurl: $(grep -m1 libcurl "$work/libs")"
  fi
done

# Dot segments are resolved by libcurl's parser.
VELKIT_VELK_ROOT_URL="http://127.0.0.1:9/a/../" loaded root_via_libcurl --testmode courses
grep -q 'calling init: .*libcurl\.so' "$work/libs" || fail root_via_libcurl "libcurl was not loaded"

# A make exercise whose targets only succeed, beside the files its runner
# would write (the valgrind target fails, so no valgrind log is read): its
# test run reads the XML results, and loads libxml2 for that.
if require_program make; then
  course="$projects/course"
  ex="$course/make-ex"
  mkdir -p "$ex/src" "$ex/test"
  printf 'course = "course"\n[exercises.make-ex]\nid = 1\nchecksum = "c"\n' >"$course/course_config.toml"
  printf 'test:\n\t@true\nrun-test-with-valgrind:\n\t@exit 1\nrun-test:\n\t@true\n' >"$ex/Makefile"
  printf '[test] [t1] p1\n' >"$ex/test/velk_available_points.txt"
  cat >"$ex/test/velk_test_results.xml" <<'EOF'
<testsuites><datetime>d</datetime><suite><title>s</title>
<test result="success" path="p" fn="f" id="t1" iteration="0" duration="0">
<description>adds</description><message>ok</message></test>
</suite><duration>1</duration></testsuites>
EOF
  (cd "$ex" && LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/libs" "$velk" --testmode test) \
    </dev/null >"$work/out" 2>/dev/null
  cat "$work"/libs.* >"$work/libs" 2>/dev/null
  rm -f "$work"/libs.*
  grep -q 'Test results: 1/1 tests passed' "$work/out" ||
    fail make_results "the results were not read: $(cat "$work/out")"
  grep -q 'calling init: .*libxml2\.so' "$work/libs" || fail make_results "libxml2 was not loaded"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all startup library checks passed"
