#!/usr/bin/env python3
"""Peak memory of `velk test` on Python tests that flood their output, and
how much of it velk prints.

    bench/output_memory.py [--velk VELK]... [--gib N]

Two exercises, each with the fixture test runner:
  flood  a test that writes N GiB (default 2) to standard output and ends
         before the runner writes its results, so velk reports the missing
         results with the captured output;
  loop   an endless print loop, stopped by the exercise's 5 s time-out.
Each runs once as it is and once under `prlimit --as=3221225472` (3 GiB of
address space, where velk must neither abort nor fail to allocate). A row
shows the peak resident set (`/usr/bin/time -f %M`, which also counts the
test's own Python process when that is larger), the bytes velk printed,
its exit code and the wall time. Goal: at most 256 MiB peak, and at most
8 MiB + 1 MiB a stream printed. VELK defaults to build/app/velk; give
--velk more than once to compare builds.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmode_settings import logged_in_env  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "python3")
ADDRESS_LIMIT = 3 * 1024 ** 3
GOAL_PEAK = 256 * 1024 ** 2
BOUND = 8 * 1024 ** 2 + 1024 ** 2

FLOOD_TEST = """import os
import sys
import unittest

GIB = {gib}


class TestFlood(unittest.TestCase):
    def test_flood(self):
        block = b"z" * 1023 + b"\\n"
        block *= 1024
        out = sys.stdout.buffer
        for _ in range(int(GIB * 1024)):
            out.write(block)
        out.flush()
        os._exit(1)
"""


def exercise(dest, kind, gib):
    os.makedirs(dest)
    shutil.copytree(os.path.join(FIXTURES, "runner"), dest, dirs_exist_ok=True)
    if kind == "loop":
        shutil.copytree(os.path.join(FIXTURES, "exercises", "prints_forever"), dest, dirs_exist_ok=True)
        with open(os.path.join(dest, ".velkproject.yml"), "w", encoding="utf-8") as f:
            f.write("tests_timeout_ms: 5000\n")
    else:
        os.makedirs(os.path.join(dest, "test"))
        open(os.path.join(dest, "test", "__init__.py"), "w").close()
        with open(os.path.join(dest, "test", "test_flood.py"), "w", encoding="utf-8") as f:
            f.write(FLOOD_TEST.format(gib=gib))


def measure(velk, ex, env, limited, tmp):
    """(peak bytes, printed bytes, exit code, seconds) of one `velk test`."""
    argv = [velk, "--testmode", "test", ex]
    if limited:
        argv = ["prlimit", f"--as={ADDRESS_LIMIT}", *argv]
    rss_file = os.path.join(tmp, "rss")
    out_file = os.path.join(tmp, "printed")
    start = time.perf_counter()
    with open(out_file, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-o", rss_file, "-f", "%M", *argv], cwd=ex, env=env,
                              stdout=out, stderr=subprocess.STDOUT)
    elapsed = time.perf_counter() - start
    with open(rss_file, encoding="utf-8") as f:
        peak = int(f.read().strip().splitlines()[-1]) * 1024
    return peak, os.path.getsize(out_file), done.returncode, elapsed


def main():
    argv = sys.argv[1:]
    velks = []
    while "--velk" in argv:
        at = argv.index("--velk")
        velks.append(os.path.abspath(argv[at + 1]))
        del argv[at:at + 2]
    gib = 2.0
    if "--gib" in argv:
        at = argv.index("--gib")
        gib = float(argv[at + 1])
        del argv[at:at + 2]
    if argv:
        sys.exit(__doc__)
    velks = velks or [os.path.join(os.environ.get("VELK_BUILD_DIR", os.path.join(ROOT, "build")), "app", "velk")]
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time is missing: scripts/install-deps installs Debian's time package")
    with tempfile.TemporaryDirectory() as tmp:
        env = logged_in_env(tmp)
        course = os.path.join(tmp, "projects", "course")
        records = ['course = "course"\n']
        for number, kind in enumerate(["flood", "loop"], start=1):
            exercise(os.path.join(course, kind), kind, gib)
            records.append(f'[exercises.{kind}]\nid = {number}\nchecksum = "x"\n')
        with open(os.path.join(course, "course_config.toml"), "w", encoding="utf-8") as f:
            f.write("\n".join(records))
        print(f"flood: {gib:g} GiB to stdout, then the test ends; loop: print loop, 5 s time-out")
        print(f"goal: peak <= {GOAL_PEAK >> 20} MiB, printed <= {BOUND} bytes a stream\n")
        print(f"{'case':24}{'peak MiB':>10}{'printed':>12}{'exit':>6}{'seconds':>9}  velk")
        for velk in velks:
            for kind in ("flood", "loop"):
                for limited in (False, True):
                    peak, printed, code, seconds = measure(velk, os.path.join(course, kind), env, limited, tmp)
                    label = kind + (", 3 GiB limit" if limited else "")
                    print(f"{label:24}{peak / 2 ** 20:10.1f}{printed:12d}{code:6d}{seconds:9.1f}  {velk}",
                          flush=True)


main()
