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
   tiny strings that the byte limit alone does not bound: for python3,
   csharp, r and java (FORMAT:SHAPE) one test of one-letter points, one
   failed test of distinct points, the most tests of nothing, one test of
   empty stack-trace lines, each filling the byte limit (refused past the
   item limit) and at the item limit itself (read); the Python, C# and R
   ones through `velk test` too, with a stand-in runner that hands the file
   over (Java's plugin needs a real build and JVM).
3. The make plugin's shapes of many tiny items (MAKE_SHAPES): points files,
   valgrind logs and results of the smallest tests, each read by the tool
   and by `velk test` of a make exercise holding it; with them the valgrind
   logs at the item limit of VALGRIND_SHAPES (the longest ids, the most
   processes, the longest line, the most error summaries).
4. XML markup that libxml2 pays for more than linearly (XML_MARKUP_SHAPES):
   400,000 attributes on one element (4 MiB; three such elements through
   `velk test` only), 2 and 20 million distinct element names, each past a
   bound of the reader and refused at once; then files at the byte limit of
   elements at those bounds (attributes, distinct names, name length,
   namespaces in scope), of undeclared prefixes, of 9 MiB attribute values
   and of deep nesting, which are read.

Each velk run is measured once as it is and once under
`prlimit --as=3000000000`, where it must end with an exit code of its own.
Peak memory is the resident set's high-water mark (`/usr/bin/time -f %M`).
Goal: the make results at the limit and every shape within 1 GiB, each XML
markup shape within 10 s; no run aborts under the limit. Run after
`bash scripts/build`.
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
ITEM_LIMIT = 1 << 21  # kResultsItemLimit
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


# Each runner's file: (head, tail) around the list of tests; its test of
# nothing, as an object and as an array of its fields with the array
# elements it lists; its test whose points ("{points}") or stack-trace lines
# ("{trace}") are listed; one stack-trace line of nothing.
RUNNER_FILES = {
    "python3": (("[", "]"), '{"name":"","passed":true,"points":[],"message":""}', ('["",true,[],""]', 5),
                '{{"name":"","passed":{passed},"points":[{points}],"message":"","backtrace":[{trace}]}}',
                '""'),
    "csharp": (("[", "]"), '{"Name":"","Passed":true,"Message":"","Points":[],"ErrorStackTrace":[]}',
               ('["",true,"",[],[]]', 6),
               '{{"Name":"","Passed":{passed},"Message":"","Points":[{points}],'
               '"ErrorStackTrace":[{trace}]}}', '""'),
    "r": (('{"runStatus":"success","backtrace":[],"testResults":[', ']}'),
          '{"status":"pass","name":"","message":"","backtrace":[],"points":[]}', ('["pass","","",[],[]]', 6),
          '{{"status":"{rstatus}","name":"","message":"","backtrace":[{trace}],"points":[{points}]}}',
          '""'),
    "java": (("[", "]"), '{"className":"","methodName":"","pointNames":[],"status":"PASSED"}',
             ('["","",[],"PASSED",null,null]', 7),
             '{{"className":"","methodName":"","pointNames":[{points}],"status":"{status}",'
             '"exception":{{"stackTrace":[{trace}]}}}}',
             '{"declaringClass":"","lineNumber":0,"methodName":""}'),
}
RUNNER_SHAPES = ("points", "failed-points", "tests", "array-tests", "trace")


def runner_shape(runner, shape, count=None):
    """A generator of `runner`'s file of one `shape`, of `count` items in
    all, or as many as the byte limit holds:
      points         one passing test of one-letter points;
      failed-points  one failing test of points "0", "1", ... (its points
                     are taken away from every test, through a set);
      tests          tests of nothing;
      array-tests    tests of nothing, each an array of its fields (the
                     smallest form, but each field is an item too);
      trace          one test of empty stack-trace lines (frames for Java).
    The one test is an item too."""
    (head, tail), nothing, (array, items_each), listed, line = RUNNER_FILES[runner]

    def generate(path):
        if shape == "tests":
            return write_records(path, head, nothing, ",", tail, LIMIT, count)
        if shape == "array-tests":
            tests = write_records(path, head, array, ",", tail, LIMIT,
                                  None if count is None else count // items_each)
            return tests * items_each
        failed = shape == "failed-points"
        one = listed.format(passed="false" if failed else "true", status="FAILED" if failed else "PASSED",
                            rstatus="fail" if failed else "pass",
                            points="\0" if shape != "trace" else "", trace="\0" if shape == "trace" else "")
        inner_head, inner_tail = one.split("\0")
        item = line if shape == "trace" else (lambda n: f'"{n}"') if failed else '"a"'
        return 1 + write_records(path, head + inner_head, item, ",", inner_tail + tail, LIMIT,
                                 None if count is None else count - 1)
    return generate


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
MAKE_SHAPES = {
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
for _runner in RUNNER_FILES:
    for _shape in RUNNER_SHAPES:
        FORMATS[f"{_runner}:{_shape}"] = runner_shape(_runner, _shape)
        FORMATS[f"{_runner}:{_shape}-at-item-limit"] = runner_shape(_runner, _shape, ITEM_LIMIT)


# Valgrind logs at the item limit, beside the valgrind rows of MAKE_SHAPES:
# the longest process ids, the most processes, the longest line, the most
# error summaries.
VALGRIND_PID_BOUND = 20  # kValgrindPidDigits
# The longest line of which ITEM_LIMIT fill the byte limit.
VALGRIND_WIDEST = (LIMIT - MiB) // ITEM_LIMIT - 1


def valgrind_processes(path, digits, width=0, zero="0"):
    """ITEM_LIMIT processes of one line each, with ids of `digits` digits
    counted from the digit `zero` and lines padded to `width` bytes."""
    to_digits = str.maketrans("0123456789", "".join(chr(ord(zero) + d) for d in range(10)))

    def line(n):
        marker = f"=={n + 2:0{digits}d}== ".translate(to_digits)
        return marker + "x" * (width - len(marker.encode()))
    return 1 + write_records(path, "==1== Memcheck\n", line, "\n", "\n", most=ITEM_LIMIT - 1)


def valgrind_long_line(path):
    """One line of a second process filling the byte limit."""
    head = "==1== Memcheck\n==2== "
    with open(path, "w", encoding="utf-8") as f:
        f.write(head)
        block = "x" * MiB
        for _ in range(LIMIT // MiB - 2):
            f.write(block)
        f.write("\n")
    return 2


VALGRIND_SHAPES = {
    # Ids of 110 digits, one process a line (232 MiB): refused at its bound.
    "valgrind-long-pids": ("valgrind-log", "../given-valgrind.log",
                           lambda path: valgrind_processes(path, 110), {}),
    # Ids of the most digits taken, each line as long as the limits allow.
    "valgrind-bound-pids": ("valgrind-log", "../given-valgrind.log",
                            lambda path: valgrind_processes(path, VALGRIND_PID_BOUND, VALGRIND_WIDEST),
                            {}),
    # The same in digits of four bytes each (U+1D7CE, mathematical bold).
    "valgrind-wide-digit-pids": ("valgrind-log", "../given-valgrind.log",
                                 lambda path: valgrind_processes(path, VALGRIND_PID_BOUND,
                                                                 VALGRIND_WIDEST, "\U0001D7CE"), {}),
    # Short ids, one short line each: the most processes a log may hold.
    "valgrind-processes-at-limit": ("valgrind-log", "../given-valgrind.log",
                                    lambda path: valgrind_processes(path, 7), {}),
    # One line of 254 MiB.
    "valgrind-long-line": ("valgrind-log", "../given-valgrind.log", valgrind_long_line, {}),
    # One process of nothing but error summaries, each line as long as the
    # limits allow: velk test hands them all to the first test.
    "valgrind-error-lines": ("valgrind-log", "../given-valgrind.log",
                             lambda path: 1 + write_records(
                                 path, "==1== Memcheck\n",
                                 ("==2== ERROR SUMMARY: 4294967295 errors " + "x" * 200)[:VALGRIND_WIDEST],
                                 "\n", "\n", most=ITEM_LIMIT - 1), {}),
}
MAKE_SHAPES.update(VALGRIND_SHAPES)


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
    print(f"{'':56} {'exit':>4} {'time s':>7} {'peak MiB':>9}  {'under 3 GB':<12} last line")


def row(what, code, peak, seconds, limited, last, goal=False):
    mark = "  over goal" if goal and peak > GOAL_MIB else ""
    print(f"{what:56} {code:>4} {seconds:7.1f} {peak:9.1f}  {limited:<12} {last}{mark}", flush=True)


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


def velk_test_rows(velks, ex, env):
    """A row of `velk test` of the exercise `ex` for each build."""
    for label, velk in velks:
        argv = [velk, "--testmode", "test", ex]
        code, peak, seconds, last = measured(argv, ex, env)
        row(f"  {label}", code, peak, seconds, under_limit(argv, ADDRESS_LIMIT, ex, env), last,
            goal=True)


def velk_test_shape(tmp, velks, name, shapes=MAKE_SHAPES):
    """`velk test` of a make exercise whose test directory holds the shape."""
    _, file_name, generate, others = shapes[name]
    env, ex = make_exercise(tmp)
    (ex / "test" / "velk_test_results.xml").write_text(
        "<r datetime='' duration=''><suite title=''>" + MINIMAL_TEST.format("t0") + "</suite></r>")
    for other, write in others.items():
        write(ex / "test" / other)
    count = generate(ex / "test" / file_name)
    if shapes[name][0] is None:
        print(f"{name} ({count:,})")
    velk_test_rows(velks, ex, env)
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


def runner_exercise(tmp, runner, results):
    """An exercise of `runner` (python3, csharp or r) whose stand-in runner
    copies `results` where the plugin reads its results file: the
    environment of `velk test` and the exercise's path."""
    shutil.rmtree(tmp / "config", ignore_errors=True)
    env = logged_in_env(str(tmp), VELK_BENCH_RESULTS=str(results))
    ex = tmp / "projects" / "course" / runner
    copy = 'cp "$VELK_BENCH_RESULTS" "{}"\n'
    if runner == "python3":
        (ex / "velk").mkdir(parents=True)
        (ex / "velk" / "__main__.py").write_text(
            "import os, shutil\nshutil.copy(os.environ['VELK_BENCH_RESULTS'], '.velk_test_results.json')\n")
    elif runner == "csharp":
        (ex / "src" / "App").mkdir(parents=True)
        (ex / "src" / "App" / "App.csproj").write_text("<Project />\n")
        bin_dir = tmp / "bin"
        bin_dir.mkdir(exist_ok=True)
        (bin_dir / "dotnet").write_text("#!/bin/sh\n" + copy.format(".velk_test_results.json"))
        (bin_dir / "dotnet").chmod(0o755)
        (tmp / "Bootstrap.dll").write_text("runner")
        env["PATH"] = f"{bin_dir}:{env['PATH']}"
        env["VELK_CSHARP_BOOTSTRAP_PATH"] = str(tmp / "Bootstrap.dll")
    elif runner == "r":
        (ex / "R").mkdir(parents=True)
        (ex / "R" / "add.R").write_text("add <- function(a, b) a + b\n")
        env["PATH"] = f"{ROOT / 'tests' / 'fixtures' / 'r'}:{env['PATH']}"
        env["VELK_FAKE_R_RESULTS"] = str(results)
    (ex.parent / "course_config.toml").write_text(f'course = "course"\n[exercises.{runner}]\nid = 1\n'
                                                  'checksum = "x"\n')
    return env, ex


# The runners whose `velk test` is measured too, with a stand-in runner.
VELK_TEST_RUNNERS = ("python3", "csharp", "r")


def readers(tmp, only, velks):
    tool = BUILD / "bench" / "velk_results_tool"
    header(f"each runner's file at the limit, read as its plugin reads it ({tool.name})")
    for name, generate in FORMATS.items():
        if only and name not in only:
            continue
        path = tmp / f"{name}.file"
        count = generate(path)
        reader, _, shape = name.partition(":")
        argv = [tool, reader, path]
        code, peak, seconds, last = measured(argv)
        row(f"{name} ({path.stat().st_size / MiB:.0f} MiB, {count:,})", code, peak, seconds,
            under_limit(argv, ADDRESS_LIMIT), last, goal=name == "make-results" or bool(shape))
        if name in PYTHON_READS:
            code, peak, seconds, last = measured([sys.executable, "-c", f"import sys; p = sys.argv[1]\n"
                                                  f"{PYTHON_READS[name]}", path])
            row("  python3 reading it", code, peak, seconds, "", last)
        if shape and reader in VELK_TEST_RUNNERS:
            env, ex = runner_exercise(tmp, reader, path)
            velk_test_rows(velks, ex, env)
            shutil.rmtree(tmp / "projects")
        path.unlink()


def make_shapes(tmp, velks, only, shapes=MAKE_SHAPES, title="files of many tiny items"):
    tool = BUILD / "bench" / "velk_results_tool"
    header(f"{title}, read as the plugin reads them ({tool.name}) and by velk test")
    for name, (tool_format, _, generate, _) in shapes.items():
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
        velk_test_shape(tmp, velks, name, shapes)


# 4. XML markup that libxml2 2.9 pays for more than linearly: it compares
# each attribute of a start tag with every earlier one, walks the namespace
# declarations in scope for every name, and its name dictionary slows with
# each distinct name. Past the bounds of lib/plugins/make/xml_markup_bounds.h
# a file must be refused at once; at them, read within seconds.
XML_ATTRIBUTE_LIMIT = 256  # kXmlAttributeLimit
XML_NAME_LIMIT = 16384  # kXmlDistinctNameLimit
XML_NAME_LENGTH_LIMIT = 1024  # kXmlNameLengthLimit
XML_NAMESPACE_LIMIT = 64  # kXmlNamespaceLimit
XML_HEAD = ("<r datetime='' duration=''><suite title=''><test result='' path='' fn='' id='' "
            "iteration='' duration='' description='' message=''>")
XML_TAIL = "</test></suite></r>"


def numbered(form, count):
    return "".join(form.format(n) for n in range(count))


def many_attributes(path, elements, attributes=400_000):
    """`elements` elements of `attributes` attributes each (4 MiB for 400,000)."""
    element = "<e" + numbered(" a{}=''", attributes) + "/>"
    with open(path, "w", encoding="utf-8") as f:
        f.write(XML_HEAD + element * elements + XML_TAIL)
    return elements * attributes


def distinct_names(path, count):
    return write_records(path, XML_HEAD, lambda n: f"<n{n}/>", "", XML_TAIL, most=count)


def filled_with(element, head=""):
    """A writer of a file at the byte limit of the same `element` again and
    again, after `head` inside the test element (elements of up to 9 MiB:
    written a record at a time)."""
    return lambda path: write_records(path, XML_HEAD + head, lambda _: element, "",
                                      ("</d>" if head else "") + XML_TAIL)


XML_MARKUP_SHAPES = {
    "xml-attributes-one-element": ("make-results", "velk_test_results.xml",
                                   lambda path: many_attributes(path, 1), {}),
    "xml-attributes-three-elements": (None, "velk_test_results.xml",
                                      lambda path: many_attributes(path, 3), {}),
    "xml-names-2m": ("make-results", "velk_test_results.xml",
                     lambda path: distinct_names(path, 2_000_000), {}),
    "xml-names-20m": ("make-results", "velk_test_results.xml",
                      lambda path: distinct_names(path, 20_000_000), {}),
    # The shapes at the bounds, each filling the byte limit: they are read.
    "xml-attributes-at-bound": ("make-results", "velk_test_results.xml",
                                filled_with("<e" + numbered(" a{}=''", XML_ATTRIBUTE_LIMIT) + "/>"), {}),
    # XML_HEAD names 13 of them.
    "xml-names-at-bound": ("make-results", "velk_test_results.xml",
                           filled_with(numbered("<n{}/>", XML_NAME_LIMIT - 13)), {}),
    "xml-long-names": ("make-results", "velk_test_results.xml",
                       filled_with("<" + "n" * XML_NAME_LENGTH_LIMIT + " " + "a" * XML_NAME_LENGTH_LIMIT
                                   + "=''/>"), {}),
    # A prefix is looked up from the latest declaration in scope back: p0
    # through all of them.
    "xml-namespaces-at-bound": ("make-results", "velk_test_results.xml",
                                filled_with("<e" + numbered(" p0:a{}=''", XML_ATTRIBUTE_LIMIT) + "/>",
                                            "<d" + numbered(" xmlns:p{}='u'", XML_NAMESPACE_LIMIT) + ">"),
                                {}),
    # An undeclared prefix costs libxml2 a formatted error each time, which
    # the reader ignores: linear, but a few times the cost of other markup.
    "xml-undeclared-prefixes": ("make-results", "velk_test_results.xml",
                                filled_with("<e" + numbered(" q:a{}=''", XML_ATTRIBUTE_LIMIT) + "/>"), {}),
    # Start tags of 9 MiB values, which libxml2 holds whole until their end.
    "xml-long-values": ("make-results", "velk_test_results.xml",
                        filled_with("<e v='" + "x>/\"" * (9 * MiB // 4) + "'/>"), {}),
    # Nesting as deep as the reader takes, of elements of a few attributes.
    "xml-deep": ("make-results", "velk_test_results.xml",
                 filled_with("<d a='' b=''>" * 250 + "</d>" * 250), {}),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", type=Path, help="an earlier build directory, measured beside this one")
    parser.add_argument("--only", action="append",
                        help="velk-test, a format of part 2 or a shape of part 3 or 4")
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
            readers(Path(tmp), only & FORMATS.keys(), velks)
        if not only or only & MAKE_SHAPES.keys():
            make_shapes(Path(tmp), velks, only & MAKE_SHAPES.keys())
        if not only or only & XML_MARKUP_SHAPES.keys():
            make_shapes(Path(tmp), velks, only & XML_MARKUP_SHAPES.keys(), XML_MARKUP_SHAPES,
                        "XML markup that libxml2 pays for more than linearly")
    print(f"\ngoal: make results at the limit and every shape <= {GOAL_MIB} MiB peak, each XML "
          f"markup shape <= 10 s; none aborts under {ADDRESS_LIMIT} bytes of address space")


if __name__ == "__main__":
    main()
