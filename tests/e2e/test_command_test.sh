#!/usr/bin/env bash
# `velk test` of the built velk on exercises recorded in the projects folder:
# a make exercise whose results name their document type, and an Ant
# exercise run with JAVA_HOME at a Java 8 runtime ("…/jdk/jre", its library
# in the folder of the machine's architecture).
# Usage: test_command_test.sh VELK JUNIT_RUNNER_JAR
set -uo pipefail

VELK_BIN="$1"
runner_jar="$(realpath "$2")"
# shellcheck source=testmode_env.sh
source "$(dirname "$0")/testmode_env.sh"
# shellcheck source=require_program.sh
source "$(dirname "$0")/require_program.sh"

course="$projects/course"
mkdir -p "$course"
printf 'course = "course"\n[exercises.make-ex]\nid = 1\nchecksum = "c"\n[exercises.ant-ex]\nid = 2\nchecksum = "c"\n' \
  >"$course/course_config.toml"
full_bar="$(printf '█%.0s' {1..64})"
# passed EXERCISE RATIO: what a run whose tests all passed prints.
passed() {
  printf '\nTesting: %s\n\nTest results: %s tests passed\n' "$1" "$2"
  printf "All tests passed! Submit to server with 'velk submit'\n 100%%[%s]\n" "$full_bar"
}

# run_test NAME EXERCISE STDOUT [VAR=VALUE...]: `velk --testmode test` inside
# the exercise, with the environment changes given.
run_test() {
  local name="$1" exercise="$2" out="$3"
  shift 3
  (cd "$course/$exercise" && env "$@" "$velk" --testmode test) </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  expect "$name" 0 "$out"
}

# --- a bare document type declares nothing: the results are read ---
if require_program make; then
  ex="$course/make-ex"
  mkdir -p "$ex/src" "$ex/test"
  # No valgrind here: its target fails and the plain run goes on.
  printf 'test:\n\t@true\nrun-test-with-valgrind:\n\t@exit 1\nrun-test:\n\t@true\n' >"$ex/Makefile"
  printf '[test] [t1] p1\n' >"$ex/test/velk_available_points.txt"
  cat >"$ex/test/velk_test_results.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE testsuites>
<testsuites><datetime>d</datetime><suite><title>s</title>
<test result="success" path="p" fn="f" id="t1" iteration="0" duration="0">
<description>adds</description><message>ok</message></test>
</suite><duration>1</duration></testsuites>
EOF
  run_test make_doctype make-ex "$(passed make-ex 1/1)"$'\n'
fi

# --- a Java 8 runtime as JAVA_HOME ---
require_program java
require_program ant
real_java="$(command -v java)"
real_libjvm=""
for lib in /usr/lib/jvm/default-java/lib/server/libjvm.so \
  "$(dirname "$(dirname "$(realpath "${real_java:-/}")")")/lib/server/libjvm.so"; do
  [ -f "$lib" ] && real_libjvm="$(realpath "$lib")" && break
done
case "$(uname -m)" in
  x86_64) arch=amd64 ;;
  aarch64) arch=aarch64 ;;
  *) arch="" ;;
esac
if [ -n "$real_java" ] && [ -n "$real_libjvm" ] && [ -n "$arch" ] && command -v ant >/dev/null; then
  ex="$course/ant-ex"
  cp -r "$(dirname "$0")/../fixtures/ant/calc" "$ex"
  mkdir -p "$ex/lib/testrunner"
  cp "$runner_jar" "$ex/lib/testrunner/"
  # Links to this machine's Java, laid out as Java 8 kept them.
  jre="$work/jdk/jre"
  mkdir -p "$jre/bin" "$jre/lib/$arch/server"
  ln -s "$(realpath "$real_java")" "$jre/bin/java"
  ln -s "$real_libjvm" "$jre/lib/$arch/server/libjvm.so"
  run_test java8_home ant-ex "$(passed ant-ex 2/2)"$'\n' JAVA_HOME="$jre"
else
  echo "SKIP java8_home: java, its runtime library and ant are needed"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
