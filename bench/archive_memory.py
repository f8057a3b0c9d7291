#!/usr/bin/env python3
"""Peak memory of the archive paths on files far larger than their archive:

  `velk submit` of a Python exercise holding a 3 GiB file of zeros, against
  the fake course server (the submission zip is held in memory by design)
  vs `zip -q -r -6` of the same exercise
  packing a 1 GiB file of random bytes with the zip writer
  (velk_archive_tool pack zip, on 1 thread and on every core) vs `zip -q -r -6`
  `velk download` of a course whose 23 MB exercise zip holds a
  `.velkproject.yml` of 4 GiB of zeros (no tool to compare with)

Peak memory is the resident set's high-water mark of `/usr/bin/time -f %M`.
Each velk command is run once more under `prlimit --as=3221225472` (3 GiB of
address space): it must end with an exit code of its own, never abort.
Goal: peak at most 256 MiB above the archive being built.

Run after `bash scripts/build`:  python3 bench/archive_memory.py [--before DIR]
DIR is an earlier build directory (app/velk, bench/velk_archive_tool), whose
figures are then measured in the same run. Files of zeros are holes on disk;
the fake server builds the 23 MB exercise zip itself, which takes a while.
"""

import argparse
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from fake_server import FakeServer, VelkEnv, copy_scenario  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from address_limit import under_limit  # noqa: E402

SAMPLE = ROOT / "testing" / "fake-course-server" / "scenarios" / "sample"
SERVER = BUILD / "testing" / "fake-course-server" / "fake-course-server"
ADDRESS_LIMIT = 3221225472
GOAL_MIB = 256
MiB = 1 << 20


def measured(argv, cwd, env=None):
    """(exit code, peak RSS in MiB, seconds, last line of standard error)."""
    with tempfile.NamedTemporaryFile("r") as out:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out.name, *map(str, argv)], cwd=cwd,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        seconds = time.perf_counter() - start
        lines = out.read().split()
    # time writes "Command terminated by signal N" before the figure when the child died of one.
    peak = int(lines[-1]) / 1024 if lines else float("nan")
    return done.returncode, peak, seconds, (done.stderr.strip().splitlines() or [""])[-1]


def row(what, code, peak, seconds, archive_mib, limited):
    over = peak - archive_mib
    mark = "" if over <= GOAL_MIB else "  over goal"
    print(f"{what:42} {code:>4} {seconds:8.1f} {peak:9.1f} {archive_mib:9.1f} {over:9.1f}  {limited}{mark}")


def header(title):
    print(f"\n{title}")
    print(f"{'':42} {'exit':>4} {'time s':>8} {'peak MiB':>9} {'archive':>9} {'- archive':>9}  under 3 GiB address space")


def submit(work, builds):
    """velk submit of an exercise holding a 3 GiB file of zeros."""
    header("velk submit, exercise with a 3 GiB file of zeros")
    for label, velk in builds:
        scratch = work / f"submit-{label}"
        scratch.mkdir()
        submissions = scratch / "submissions"
        submissions.mkdir()
        server = FakeServer(str(SERVER), str(SAMPLE), "--submission-dir", str(submissions))
        env = VelkEnv(str(velk), server.url)
        try:
            env.login()
            code, out, _ = env.run(["download", "--course", "python-intro"], timeout=600)
            if code != 0:
                sys.exit(f"download failed: {out}")
            exercise = Path(env.projects) / "python-intro" / "part01-01_hello"
            with open(exercise / "src" / "zeros.bin", "wb") as f:
                f.truncate(3 << 30)
            code, peak, seconds, last = measured([velk, "submit", exercise], env.run_dir, env.env)
            posted = sorted(submissions.glob("*.zip"))
            archive_mib = posted[-1].stat().st_size / MiB if posted else 0.0
            limited = under_limit([velk, "submit", exercise], ADDRESS_LIMIT, env.run_dir, env.env)
            row(f"{label}", code, peak, seconds, archive_mib, limited)
            if label == builds[0][0]:
                ref = scratch / "ref.zip"
                _, zpeak, zseconds, _ = measured(["zip", "-q", "-r", "-6", ref, exercise.name], exercise.parent)
                row("zip -q -r -6 of the exercise", 0, zpeak, zseconds, ref.stat().st_size / MiB, "")
        finally:
            env.remove()
            server.stop()
            shutil.rmtree(scratch)


def pack(work, builds):
    """The zip writer on a 1 GiB file of random bytes."""
    header("pack a 1 GiB file of random bytes as zip")
    src = work / "random" / "ex"
    src.mkdir(parents=True)
    with open(src / "random.bin", "wb") as f:
        for _ in range(1024):
            f.write(os.urandom(MiB))
    cores = os.cpu_count() or 1
    for label, tool in builds:
        for threads in sorted({1, cores}):
            out = work / "random" / "ours.zip"
            code, peak, seconds, _ = measured([tool, "pack", "zip", "ex", out, threads], src.parent)
            archive_mib = out.stat().st_size / MiB if out.exists() else 0.0
            limited = under_limit([tool, "pack", "zip", "ex", out, threads], ADDRESS_LIMIT, src.parent)
            row(f"{label}, {threads} thread(s)", code, peak, seconds, archive_mib, limited)
            out.unlink(missing_ok=True)
    ref = work / "random" / "ref.zip"
    _, zpeak, zseconds, _ = measured(["zip", "-q", "-r", "-6", ref, "ex"], src.parent)
    row("zip -q -r -6", 0, zpeak, zseconds, ref.stat().st_size / MiB, "")
    shutil.rmtree(work / "random")


class CachingProxy:
    """A proxy in front of the fake server that keeps every successful GET
    reply: the fake server zips an exercise on each request, and zipping
    4 GiB takes longer than velk waits for a first byte, so the replies are
    fetched once by warm-up runs and then served at once."""

    def __init__(self, upstream):
        cache = self.cache = {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def forward(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                key = self.path
                if self.command == "GET" and key in cache:
                    status, headers, data = cache[key]
                else:
                    headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
                    request = urllib.request.Request(upstream + self.path, data=body, method=self.command,
                                                     headers=headers)
                    try:
                        with urllib.request.urlopen(request, timeout=900) as reply:
                            status, headers, data = reply.status, reply.getheaders(), reply.read()
                    except urllib.error.HTTPError as e:
                        status, headers, data = e.code, e.headers.items(), e.read()
                    if self.command == "GET" and status == 200:
                        cache[key] = (status, headers, data)
                try:
                    self.send_response(status)
                    for k, v in headers:
                        if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                            self.send_header(k, v)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except OSError:
                    pass  # velk gave up waiting; the reply is kept for the next run

            do_GET = do_POST = do_PUT = do_DELETE = forward

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def download(work, builds):
    """velk download of a 23 MB exercise zip whose settings file is 4 GiB of zeros."""
    header("velk download, 23 MB exercise zip whose .velkproject.yml is 4 GiB of zeros")
    scenario = Path(copy_scenario(str(SAMPLE), str(work)))
    exercise = scenario / "exercises" / "part01-02_sum"
    with open(exercise / ".velkproject.yml", "wb") as f:
        f.truncate(4 << 30)
    # 19 MiB that do not compress bring the archive to about 23 MB.
    with open(exercise / "data.bin", "wb") as f:
        f.write(os.urandom(19 * MiB))
    server = FakeServer(str(SERVER), str(scenario))
    proxy = CachingProxy(server.url)
    argv = ["download", "--course", "python-intro"]
    try:
        for attempt in range(6):
            env = VelkEnv(str(builds[0][1]), proxy.url)
            try:
                env.login()
                _, out, _ = env.run(argv, timeout=600)
            finally:
                env.remove()
            if "no data moved" not in out:
                break
        else:
            sys.exit(f"the warm-up downloads did not get through: {out}")
        for label, velk in builds:
            for limited_run in (False, True):
                env = VelkEnv(str(velk), proxy.url)
                try:
                    env.login()
                    if limited_run:
                        limited = under_limit([velk, *argv], ADDRESS_LIMIT, env.run_dir, env.env)
                    else:
                        code, peak, seconds, _ = measured([velk, *argv], env.run_dir, env.env)
                finally:
                    env.remove()
            size = max(len(data) for path, (_, _, data) in proxy.cache.items() if "/download" in path)
            # The archive is only read: nothing is built.
            row(f"{label} ({size / 1e6:.0f} MB zip)", code, peak, seconds, 0.0, limited)
    finally:
        proxy.stop()
        server.stop()
        shutil.rmtree(scenario)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", type=Path, help="an earlier build directory, measured beside this one")
    parser.add_argument("--only", choices=("submit", "pack", "download"), action="append")
    args = parser.parse_args()
    for tool in ("zip", "prlimit", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed: run scripts/install-deps")
    velks = [("ours", BUILD / "app" / "velk")]
    tools = [("ours", BUILD / "bench" / "velk_archive_tool")]
    if args.before:
        velks.append(("before", args.before / "app" / "velk"))
        tools.append(("before", args.before / "bench" / "velk_archive_tool"))
    for _, path in velks + tools + [("", SERVER)]:
        if not path.exists():
            sys.exit(f"{path} is missing: run bash scripts/build first")
    only = set(args.only or ("submit", "pack", "download"))
    with tempfile.TemporaryDirectory(prefix="velk-bench-") as tmp:
        work = Path(tmp)
        if "submit" in only:
            submit(work, velks)
        if "pack" in only:
            pack(work, tools)
        if "download" in only:
            download(work, velks)
    print(f"\ngoal: peak - archive <= {GOAL_MIB} MiB, and no abort under {ADDRESS_LIMIT} bytes of address space")


if __name__ == "__main__":
    main()
