#!/usr/bin/env python3
"""Whole-process cost of a Python test run through velk's plugin, against
running the exercise's test module directly with the same interpreter.

    bench/python_run_compare.py DRIVER [RUNS] [--hmac] [--python PATH] [--velk VELK]...

DRIVER is build/bench/velk_python_run_driver; the interpreter is the one
running this script unless --python names another.

Both sides run the fixture exercise tests/fixtures/python3/exercises/passing
with its test runner, alternately, in one temp copy; the plugin side adds
the interpreter's version query, the settings file and the result checks.
With "--hmac" the exercise carries the HMAC writer, so the plugin side also
makes a secret and verifies the results. With "--velk" the built velk's
`test` of the same exercise is timed too (test mode's login, no server);
given more than once, each build is timed in the same runs.

The interpreter's version is remembered in a cache folder of this run,
filled by the warm-up runs, as it is for a user after the first run.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testmode_settings import logged_in_env  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures", "python3")
# The plugin asks every interpreter it runs for its version first.
VERSION_QUERY = ("import sys; print(sys.version_info.major); print(sys.version_info.minor); "
                 "print(sys.version_info.micro);")


def exercise(dest, hmac):
    shutil.copytree(os.path.join(FIXTURES, "exercises", "passing"), dest)
    shutil.copytree(os.path.join(FIXTURES, "runner"), dest, dirs_exist_ok=True)
    if hmac:
        shutil.copytree(os.path.join(FIXTURES, "runner-hmac"), dest, dirs_exist_ok=True)


def timed(argv, cwd, env, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, env=env, input=stdin, capture_output=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv} failed: {done.stderr.decode(errors='replace')}")
    return elapsed


def main():
    argv = sys.argv[1:]
    python = os.path.realpath(sys.executable)
    if "--python" in argv:
        at = argv.index("--python")
        python = os.path.realpath(argv[at + 1])
        del argv[at:at + 2]
    velks = []
    while "--velk" in argv:
        at = argv.index("--velk")
        velks.append(os.path.abspath(argv[at + 1]))
        del argv[at:at + 2]
    args = [a for a in argv if a != "--hmac"]
    hmac = "--hmac" in argv
    if not args:
        sys.exit(__doc__)
    driver = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 30
    with tempfile.TemporaryDirectory() as tmp:
        env = logged_in_env(tmp, VELKIT_PYTHON_EXEC=python)
        # A recorded exercise of the projects folder, as `velk test` needs.
        ex = os.path.join(tmp, "projects", "course", "exercise")
        exercise(ex, hmac)
        with open(os.path.join(tmp, "projects", "course", "course_config.toml"), "w",
                  encoding="utf-8") as f:
            f.write('course = "course"\n\n[exercises.exercise]\nid = 1\nchecksum = "x"\n')
        velk_argvs = [[velk, "--testmode", "test", ex] for velk in velks]
        direct_argv = [python, "-m", "velk"] + (["--wait-for-secret"] if hmac else [])
        secret = b"A" * 32 if hmac else None
        # Warm the caches (byte code, page cache) on both sides first.
        timed([driver, ex], ex, env)
        timed(direct_argv, ex, env, secret)
        for velk_argv in velk_argvs:
            timed(velk_argv, ex, env)
        plugin, direct, query = [], [], []
        through_velk = [[] for _ in velk_argvs]
        for _ in range(runs):
            plugin.append(timed([driver, ex], ex, env))
            for samples, velk_argv in zip(through_velk, velk_argvs):
                samples.append(timed(velk_argv, ex, env))
            direct.append(timed(direct_argv, ex, env, secret))
            query.append(timed([python, "-c", VERSION_QUERY], ex, env))
    p, d, q = statistics.median(plugin), statistics.median(direct), statistics.median(query)
    print(f"interpreter                 {python}")
    print(f"runs                        {runs}{' (with HMAC)' if hmac else ''}")
    print(f"through the plugin (median) {p * 1e3:8.1f} ms")
    print(f"python3 -m velk (median)    {d * 1e3:8.1f} ms")
    print(f"difference                  {(p - d) * 1e3:8.1f} ms")
    print(f"  of it the version query   {q * 1e3:8.1f} ms")
    print(f"ratio                       {p / d:8.2f}x")
    for velk, samples in zip(velks, through_velk):
        v = statistics.median(samples)
        print(f"velk test (median)          {v * 1e3:8.1f} ms  {v / d:5.2f}x direct  ({velk})")


main()
