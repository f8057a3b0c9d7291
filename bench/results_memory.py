#!/usr/bin/env python3
"""Peak memory of reading test runners' results files at the 256 MiB limit.

    bench/results_memory.py [--before DIR] [--only NAME]...

1. `velk test` of a make exercise whose runner leaves a results file just
   under the limit (about 255 MiB, 1.9 million passing tests without a
   message), beside an earlier build (--before DIR: DIR/app/velk) and
   Python's ElementTree reading the same file; then one of 300 MiB (a hole
   on disk), which must be refused at once.
2. Every runner's file at the limit read as its plugin reads it
   (build/bench/velk_results_tool): make results, valgrind log, points
   file, Python, C#, R and Java results; each beside Python reading the
   same file (ElementTree, json.load, a dict of lines). Then the shapes of
   many tiny items (SHAPES), which the byte limit alone does not bound:
   each read by the tool and by `velk test` of a make exercise holding it.

Each velk run is measured once as it is and once under
`prlimit --as=3000000000`, where it must end with an exit code of its own.
Peak memory is the resident set's high-water mark (`/usr/bin/time -f %M`).
Goal: the make results at the limit and every shape within 1 GiB; no run
aborts under the limit. Run after `bash scripts/build`.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from address_limit import under_limit  # noqa: E402
from testmode_settings import logged_in_env  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build"))
LIMIT = 256 << 20
ADDRESS_LIMIT = 3_000_000_000
GOAL_MIB = 1024
MiB = 1 << 20

MAKEFILE = """test:
\t@true
run-test-with-valgrind:
\t@if [ -f given-valgrind.log ]; then cp given-valgrind.log test/valgrind.log; \\
\t else printf '==1== ERROR SUMMARY: 0 errors from 0 contexts\\n' > test/valgrind.log; fi
run-test:
\t@true
clean:
\t@true
"""


def write_records(path, head, record, separator, tail, budget=LIMIT - MiB, most=None):
    """Writes head, records numbered from 0 and tail, staying within `budget`
    bytes and, when given, `most` records. A record given as text is the same
    each time, written in blocks."""
    if isinstance(record, str):
        return write_same_records(path, head, record, separator, tail, budget, most)
    count = 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(head)
        size = len(head) + len(tail)
        block = []
        while most is None or count < most:
            text = (separator if count else "") + record(count)
            if size + len(text) > budget:
                break
            block.append(text)
            size += len(text)
            count += 1
            if len(block) == 10000:
                f.write("".join(block))
                block = []
        f.write("".join(block))
        f.write(tail)
    return count


def make_results(path):
    return write_records(
        path, '<?xml version="1.0"?>\n<testsuites datetime="2026-01-01T00:00:00" duration="1">\n'
        '<suite title="all">\n',
        lambda n: f'<test result="success" path="test/tests.c" fn="t{n}" id="t{n}" iteration="0" '
        f'duration="0" description="test {n} passes" message=""/>',
        "\n", "\n</suite>\n</testsuites>\n")


def valgrind_log(path):
    def process(n):
        marker = f"=={100000 + n}== "
        lines = [marker + f"   by 0x109254: some_function (tests.c:{line})" for line in range(9)]
        return "\n".join(lines + [marker + "ERROR SUMMARY: 0 errors from 0 contexts"])
    return write_records(path, "==1== Memcheck, a memory error detector\n", process, "\n", "\n")


def points(path):
    return write_records(path, "", lambda n: f"[test] [t{n}] 1.{n % 7} 2.{n % 5}", "\n", "\n")


def write_same_records(path, head, record, separator, tail, budget, most):
    unit = len(record) + len(separator)
    count = max(0, (budget - len(head) - len(tail) + len(separator)) // unit)
    if most is not None:
        count = min(count, most)
    with open(path, "w", encoding="utf-8") as f:
        f.write(head)
        block = (record + separator) * 100000
        for _ in range(max(0, count - 1) // 100000):
            f.write(block)
        f.write((record + separator) * (max(0, count - 1) % 100000))
        f.write(record if count else "")
        f.write(tail)
    return count


ITEM_LIMIT = 1 << 21  # kResultsItemLimit

# The shortest test element the make results reader takes: every field an
# empty attribute (a failed test).
MINIMAL_TEST = "<test result='' path='' fn='' id='{}' iteration='' duration='' description='' message=''/>"


def minimal_tests(path, most=None, test_id=""):
    return write_records(path, "<r datetime='' duration=''><suite title=''>",
                         MINIMAL_TEST.format(test_id), "", "</suite></r>", most=most)


def repeated_name_points(path):
    return write_records(path, "[test] [t]", " a", "", "\n", most=ITEM_LIMIT)


# Files of many tiny items, at the byte limit unless a count is given: name ->
# (the tool's format, or None for a shape only `velk test` reads whole, the
# file's name in the exercise's test directory, its writer, other files of
# the exercise). Those over the item limit must be refused with its error,
# the others read.
SHAPES = {
    # 134 million points of one letter for one test.
    "points-letters": ("points", "velk_available_points.txt",
                       lambda path: write_records(path, "[test] [t]", " a", "", "\n"), {}),
    # 14 million test lines without points.
    "points-tests": ("points", "velk_available_points.txt",
                     lambda path: write_records(path, "", lambda n: f"[test] [t{n}] ", "\n", "\n"), {}),
    # 33.5 million lines of one process.
    "valgrind-lines": ("valgrind-log", "../given-valgrind.log",
                       lambda path: write_records(path, "==1== Memcheck\n", "==2== a", "\n", "\n"), {}),
    # 5.2 million processes, so tests, of one line each.
    "valgrind-processes": ("valgrind-log", "../given-valgrind.log",
                           lambda path: write_records(
                               path, "==1== Memcheck\n",
                               lambda n: f"=={100000 + n}== ERROR SUMMARY: 0 errors from 0 contexts",
                               "\n", "\n"), {}),
    # 3 million tests of the fewest bytes the reader takes.
    "make-minimal": ("make-results", "velk_test_results.xml", minimal_tests, {}),
    # As many of them as the item limit lets through.
    "make-minimal-at-limit": ("make-results", "velk_test_results.xml",
                              lambda path: minimal_tests(path, most=ITEM_LIMIT), {}),
    # One test name with the most points a file may give, in a results file
    # that names it in every test (only the first test gets them).
    "repeated-names": (None, "velk_test_results.xml",
                       lambda path: minimal_tests(path, most=ITEM_LIMIT, test_id="t"),
                       {"velk_available_points.txt": repeated_name_points}),
}


FORMATS = {
    "make-results": make_results,
    "valgrind-log": valgrind_log,
    "points": points,
    "python3": lambda path: write_records(
        path, "[", lambda n: f'{{"name":"test.test_calc.TestCalc.test_{n}","passed":true,'
        f'"points":["1.{n % 7}"],"message":"","backtrace":[]}}', ",", "]"),
    "csharp": lambda path: write_records(
        path, "[", lambda n: f'{{"Name":"CalcTest.Test{n}","Passed":true,"Message":"",'
        f'"Points":["1.{n % 7}"],"ErrorStackTrace":[]}}', ",", "]"),
    "r": lambda path: write_records(
        path, '{"runStatus":"success","backtrace":[],"testResults":[',
        lambda n: f'{{"status":"pass","name":"test {n}","message":"","backtrace":[],'
        f'"points":["1.{n % 7}"]}}', ",", "]}"),
    "java": lambda path: write_records(
        path, "[", lambda n: f'{{"className":"CalcTest","methodName":"test{n}",'
        f'"pointNames":["1.{n % 7}"],"status":"PASSED","message":null,"exception":null}}', ",", "]"),
}


# What Python makes of the same file, for scale: the parsed document or lines.
PYTHON_READS = {
    "make-results": "import xml.etree.ElementTree as E; r = E.parse(p).getroot(); print(len(r.findall('.//test')))",
    "valgrind-log": "d = {}\nfor l in open(p): d.setdefault(l.split(' ', 1)[0], []).append(l)\nprint(len(d))",
    "points": "d = {l.split('] [')[1].split('] ')[0]: l.split('] ', 2)[2].split() for l in open(p)}; print(len(d))",
    "python3": "import json; print(len(json.load(open(p))))",
    "csharp": "import json; print(len(json.load(open(p))))",
    "r": "import json; print(len(json.load(open(p))['testResults']))",
    "java": "import json; print(len(json.load(open(p))))",
}


def measured(argv, cwd=None, env=None):
    """(exit code, peak RSS in MiB, seconds, last line of output)."""
    with tempfile.NamedTemporaryFile("r") as out:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *map(str, argv)], cwd=cwd,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        seconds = time.perf_counter() - start
        lines = out.read().split()
    peak = int(lines[-1]) / 1024 if lines else float("nan")
    text = done.stdout.decode("utf-8", "replace").strip().splitlines()
    return done.returncode, peak, seconds, (text or [""])[-1][:70]


def header(title):
    print(f"\n{title}")
    print(f"{'':34} {'exit':>4} {'time s':>7} {'peak MiB':>9}  {'under 3 GB':<12} last line")


def row(what, code, peak, seconds, limited, last, goal=False):
    mark = "  over goal" if goal and peak > GOAL_MIB else ""
    print(f"{what:34} {code:>4} {seconds:7.1f} {peak:9.1f}  {limited:<12} {last}{mark}", flush=True)


def make_exercise(tmp):
    env = logged_in_env(str(tmp))
    course = tmp / "projects" / "course"
    ex = course / "make-results"
    (ex / "src").mkdir(parents=True)
    (ex / "test").mkdir()
    (ex / "Makefile").write_text(MAKEFILE)
    (ex / "src" / "calc.c").write_text("int calc(void) { return 0; }\n")
    (ex / "test" / "velk_available_points.txt").write_text("[test] [t0] 1.1\n")
    (course / "course_config.toml").write_text('course = "course"\n[exercises.make-results]\nid = 1\n'
                                               'checksum = "x"\n')
    return env, ex


def velk_test_shape(tmp, velks, name):
    """`velk test` of a make exercise whose test directory holds the shape."""
    _, file_name, generate, others = SHAPES[name]
    env, ex = make_exercise(tmp)
    (ex / "test" / "velk_test_results.xml").write_text(
        "<r datetime='' duration=''><suite title=''>" + MINIMAL_TEST.format("t0") + "</suite></r>")
    for other, write in others.items():
        write(ex / "test" / other)
    count = generate(ex / "test" / file_name)
    if SHAPES[name][0] is None:
        print(f"{name} ({count:,})")
    for label, velk in velks:
        argv = [velk, "--testmode", "test", ex]
        code, peak, seconds, last = measured(argv, ex, env)
        row(f"  {label}", code, peak, seconds, under_limit(argv, ADDRESS_LIMIT, ex, env), last,
            goal=True)
    shutil.rmtree(tmp / "projects")
    shutil.rmtree(tmp / "data", ignore_errors=True)
    shutil.rmtree(tmp / "config", ignore_errors=True)


def velk_test(tmp, velks):
    env, ex = make_exercise(tmp)
    results = ex / "test" / "velk_test_results.xml"
    tests = make_results(results)
    size = results.stat().st_size
    header(f"velk test, make results of {size / MiB:.1f} MiB, {tests:,} passing tests")
    for label, velk in velks:
        argv = [velk, "--testmode", "test", ex]
        code, peak, seconds, last = measured(argv, ex, env)
        row(label, code, peak, seconds, under_limit(argv, ADDRESS_LIMIT, ex, env), last, goal=True)
    code, peak, seconds, last = measured(
        [sys.executable, "-c", "import sys, xml.etree.ElementTree as E; "
         "print(len(E.parse(sys.argv[1]).getroot().findall('.//test')))", results])
    row("python3 xml.etree.ElementTree", code, peak, seconds, "", last)

    with open(results, "wb") as f:
        f.truncate(300 * MiB)
    header("velk test, make results of 300 MiB (a hole on disk)")
    for label, velk in velks:
        argv = [velk, "--testmode", "test", ex]
        code, peak, seconds, last = measured(argv, ex, env)
        row(label, code, peak, seconds, under_limit(argv, ADDRESS_LIMIT, ex, env), last)
    shutil.rmtree(tmp / "projects")


def readers(tmp, only):
    tool = BUILD / "bench" / "velk_results_tool"
    header(f"each runner's file at the limit, read as its plugin reads it ({tool.name})")
    for name, generate in FORMATS.items():
        if only and name not in only:
            continue
        path = tmp / f"{name}.file"
        count = generate(path)
        argv = [tool, name, path]
        code, peak, seconds, last = measured(argv)
        row(f"{name} ({path.stat().st_size / MiB:.0f} MiB, {count:,})", code, peak, seconds,
            under_limit(argv, ADDRESS_LIMIT), last, goal=name == "make-results")
        code, peak, seconds, last = measured([sys.executable, "-c", f"import sys; p = sys.argv[1]\n"
                                              f"{PYTHON_READS[name]}", path])
        row("  python3 reading it", code, peak, seconds, "", last)
        path.unlink()


def shapes(tmp, velks, only):
    tool = BUILD / "bench" / "velk_results_tool"
    header(f"files of many tiny items, read as the plugin reads them ({tool.name}) and by velk test")
    for name, (tool_format, _, generate, _) in SHAPES.items():
        if only and name not in only:
            continue
        if tool_format:
            path = tmp / f"{name}.file"
            count = generate(path)
            argv = [tool, tool_format, path]
            code, peak, seconds, last = measured(argv)
            row(f"{name} ({path.stat().st_size / MiB:.0f} MiB, {count:,})", code, peak, seconds,
                under_limit(argv, ADDRESS_LIMIT), last, goal=True)
            path.unlink()
        velk_test_shape(tmp, velks, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", type=Path, help="an earlier build directory, measured beside this one")
    parser.add_argument("--only", action="append", help="velk-test, a format or a shape of part 2")
    args = parser.parse_args()
    for program in ("prlimit", "/usr/bin/time", "make"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is not installed: run scripts/install-deps")
    velks = [("velk test (ours)", BUILD / "app" / "velk")]
    if args.before:
        velks.append(("velk test (before)", args.before.resolve() / "app" / "velk"))
    for _, path in velks + [("", BUILD / "bench" / "velk_results_tool")]:
        if not path.exists():
            sys.exit(f"{path} is missing: run bash scripts/build first")
    only = set(args.only or [])
    with tempfile.TemporaryDirectory(prefix="velk-bench-") as tmp:
        if not only or "velk-test" in only:
            velk_test(Path(tmp), velks)
        if not only or only & FORMATS.keys():
            readers(Path(tmp), only & FORMATS.keys())
        if not only or only & SHAPES.keys():
            shapes(Path(tmp), velks, only & SHAPES.keys())
    print(f"\ngoal: make results at the limit and every shape <= {GOAL_MIB} MiB peak; none aborts "
          f"under {ADDRESS_LIMIT} bytes of address space")


if __name__ == "__main__":
    main()
