#!/usr/bin/env python3
"""Whole-process cost of a C# test run through `velk test` (the carried
runner under the dotnet host, which runs `dotnet test` with a TRX log and
reads the points from the test assembly), against `dotnet test` itself on the
same exercise.

    bench/csharp_run_compare.py VELK SERVER [RUNS]

VELK is build/app/velk, SERVER build/testing/fake-course-server/fake-course-server.
The exercise is the fixture tests/fixtures/csharp/arith, downloaded from the
fake course server into a temp velk environment. After one run of each side
(restore, first build, the runner unpacked into the cache), the two sides
run alternately in that one exercise, so both find it built.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from csharp_course import COURSE, DOTNET_ENV, EXERCISE, add_csharp_course  # noqa: E402
from fake_server import FakeServer, VelkEnv, copy_scenario  # noqa: E402

SAMPLE = os.path.join(ROOT, "testing", "fake-course-server", "scenarios", "sample")


def timed(argv, cwd, env):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, timeout=600)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{argv} failed: {done.stdout.decode(errors='replace')}"
                 f"{done.stderr.decode(errors='replace')}")
    return elapsed


def scenario(into):
    path = copy_scenario(SAMPLE, into)
    with open(os.path.join(path, "scenario.json"), encoding="utf-8") as f:
        parsed = json.load(f)
    add_csharp_course(path, parsed)
    with open(os.path.join(path, "scenario.json"), "w", encoding="utf-8") as f:
        json.dump(parsed, f)
    return path


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    velk_bin, server_bin = (os.path.abspath(a) for a in sys.argv[1:3])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    with tempfile.TemporaryDirectory() as tmp:
        server = FakeServer(server_bin, scenario(tmp))
        velk = VelkEnv(velk_bin, server.url)
        try:
            velk.env.update(DOTNET_ENV)
            os.makedirs(velk.env["HOME"])
            velk.login()
            code, out, err = velk.run(["download", "--course", COURSE], timeout=120)
            if code != 0:
                sys.exit(f"download failed: {out}{err}")
            ex = os.path.join(velk.projects, COURSE, EXERCISE)
            through_velk = [velk_bin, "test", ex]
            direct = ["dotnet", "test", os.path.join("test", "ArithTests", "ArithTests.csproj")]
            timed(through_velk, ex, velk.env)
            timed(direct, ex, velk.env)
            v, d = [], []
            for _ in range(runs):
                v.append(timed(through_velk, ex, velk.env))
                d.append(timed(direct, ex, velk.env))
        finally:
            velk.remove()
            server.stop()
    mv, md = statistics.median(v), statistics.median(d)
    print(f"runs                      {runs}")
    print(f"velk test (median)        {mv * 1e3:8.0f} ms   (min {min(v) * 1e3:.0f}, max {max(v) * 1e3:.0f})")
    print(f"dotnet test (median)      {md * 1e3:8.0f} ms   (min {min(d) * 1e3:.0f}, max {max(d) * 1e3:.0f})")
    print(f"difference                {(mv - md) * 1e3:8.0f} ms")
    print(f"ratio                     {mv / md:8.2f}x   (goal <= 1.2)")


main()
