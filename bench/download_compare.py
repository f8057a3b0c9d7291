#!/usr/bin/env python3
"""A fresh `velk download` of a generated course beside a plain script that
fetches and unzips the same archives on four threads, in one run; and an
unchanged re-download against the listing requests it cannot avoid.

    bench/download_compare.py VELK SERVER [--runs N] [--sizes 250,1000]
                              [--unchanged 100,5000] [--delay-ms 50] [--before VELK]

VELK is the built velk, SERVER the built fake-course-server. For each size a
course of that many small exercises is served; each run downloads it into an
empty projects directory, alternately with velk and with the plain script,
and the medians and their ratio are printed.

The second part serves, for each of the --unchanged sizes, a course of that
many exercises with every reply held back --delay-ms, downloads it once,
then times velk downloading it again (nothing changed: only the listing
requests are made, the exercise details in as many requests as their ids
need) beside the same listing requests alone, made one after another.
"""
import argparse
import io
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from fake_server import FakeServer, VelkEnv  # noqa: E402

SAMPLE = os.path.join(ROOT, "testing", "fake-course-server", "scenarios", "sample")
COURSE_ID = 190
# Five-digit ids, about 1,000 to a request for their details.
FIRST_ID = 10000
TOKEN = "student-preset-token"


def scenario_with_course(into, size):
    """The sample scenario with one more course of `size` small exercises."""
    target = os.path.join(into, "scenario")
    shutil.copytree(SAMPLE, target)
    path = os.path.join(target, "scenario.json")
    with open(path, encoding="utf-8") as f:
        scenario = json.load(f)
    scenario["courses"].append({
        "id": COURSE_ID, "organization": "velk-demo", "name": "big",
        "exercises": [{"id": FIRST_ID + n, "name": f"ex{n:05}",
                       "directory": "exercises/part00-01_welcome"} for n in range(size)]})
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scenario, f)
    return target


def get(url):
    request = urllib.request.Request(url, headers={"Authorization": f"Bearer {TOKEN}"})
    with urllib.request.urlopen(request, timeout=60) as reply:
        return reply.read()


def plain_download(server_url, ids, target):
    """Four threads fetch the archives and unzip each into its own directory."""
    todo = list(ids)
    lock = threading.Lock()
    failed = []

    def worker():
        while True:
            with lock:
                if not todo:
                    return
                exercise = todo.pop()
            try:
                data = get(f"{server_url}/api/v8/core/exercises/{exercise}/download"
                           "?client=velkterm&client_version=1.1.2")
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    archive.extractall(os.path.join(target, str(exercise)))
            except Exception as e:  # noqa: BLE001 - reported below
                failed.append(e)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed:
        sys.exit(f"the plain download failed: {failed[0]}")


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def run_velk(velk, args, binary=None):
    done = subprocess.run([binary or velk.velk, *args], env=velk.env, cwd=velk.run_dir,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(f"velk {args} failed: {done.stdout}{done.stderr}")


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def compare_fresh(velk_bin, server_bin, size, runs, tmp, before=None):
    server = FakeServer(server_bin, scenario_with_course(tmp, size))
    velk = VelkEnv(velk_bin, server.url)
    try:
        velk.login()
        ids = [FIRST_ID + n for n in range(size)]
        plain_dir = os.path.join(tmp, "plain")
        times = {"velk": [], "before": [], "plain": []}
        for _ in range(runs):
            for name, binary in (("velk", velk_bin), ("before", before)):
                if binary:
                    fresh(velk.projects)
                    times[name].append(
                        timed(lambda: run_velk(velk, ["download", "--course", "big"], binary)))
            fresh(plain_dir)
            times["plain"].append(timed(lambda: plain_download(server.url, ids, plain_dir)))
        p = statistics.median(times["plain"])
        line = f"{size:6} exercises   plain 4-thread script {p:7.2f} s"
        for name in ("before", "velk"):
            if times[name]:
                v = statistics.median(times[name])
                line += f"   {name} {v:7.2f} s ({v / p:4.2f}x)"
        print(line)
    finally:
        velk.remove()
        server.stop()
        shutil.rmtree(os.path.join(tmp, "scenario"), ignore_errors=True)


def compare_unchanged(velk_bin, server_bin, size, delay_ms, runs, tmp, before=None):
    server = FakeServer(server_bin, scenario_with_course(tmp, size))
    velk = VelkEnv(velk_bin, server.url)
    try:
        velk.login()
        run_velk(velk, ["download", "--course", "big"])
        # Every reply from here on is held back.
        server.control("POST", "/__fake/fault", {"path": "*", "delay_ms": delay_ms, "count": -1})
        server.clear_requests()
        run_velk(velk, ["download", "--course", "big"])
        listing = [r["path"] for r in server.requests()]
        base = server.url
        replayed = [base + r["path"] + (("?" + r["query"]) if r.get("query") else "")
                    for r in server.requests()]
        times = {"velk": [], "before": [], "listing": []}
        for _ in range(runs):
            for name, binary in (("velk", velk_bin), ("before", before)):
                if binary:
                    times[name].append(
                        timed(lambda: run_velk(velk, ["download", "--course", "big"], binary)))
            times["listing"].append(timed(lambda: [get(url) for url in replayed]))
        ls = statistics.median(times["listing"])
        line = (f"unchanged {size} exercises, {delay_ms} ms a reply: its {len(listing)} listing "
                f"requests alone {ls * 1e3:6.1f} ms")
        for name in ("before", "velk"):
            if times[name]:
                v = statistics.median(times[name])
                line += f"   {name} {v * 1e3:6.1f} ms (+{(v - ls) * 1e3:5.1f} ms)"
        print(line)
        shown = [f"{path} ×{listing.count(path)}" if listing.count(path) > 1 else path
                 for path in dict.fromkeys(listing)]
        print(f"  requests: {', '.join(shown)}")
    finally:
        velk.remove()
        server.stop()
        shutil.rmtree(os.path.join(tmp, "scenario"), ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("velk")
    parser.add_argument("server")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="250,1000")
    parser.add_argument("--unchanged", default="100,5000")
    parser.add_argument("--delay-ms", type=int, default=50)
    parser.add_argument("--before")
    args = parser.parse_args()
    velk, server = os.path.abspath(args.velk), os.path.abspath(args.server)
    before = os.path.abspath(args.before) if args.before else None
    with tempfile.TemporaryDirectory() as tmp:
        for size in (int(s) for s in args.sizes.split(",") if s):
            compare_fresh(velk, server, size, args.runs, tmp, before)
        for size in (int(s) for s in args.unchanged.split(",") if s):
            compare_unchanged(velk, server, size, args.delay_ms, max(args.runs, 10), tmp, before)


if __name__ == "__main__":
    main()
