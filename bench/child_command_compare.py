#!/usr/bin/env python3
"""Side-by-side figures for child_command_bench: the same runs through
Python's subprocess module, the tool a user would otherwise script with,
measured in turns within one run so that the machine's load hits both alike.

Run after `bash scripts/build`:  python3 bench/child_command_compare.py
[--rounds N] [--before DIR]; DIR holds the child_command_bench of an earlier
build, measured in the same turns.
"""
import argparse
import json
import os
import statistics
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BENCH = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build")) / "bench" / "child_command_bench"


def per_run(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - start) / n


def bench_figures(binary):
    """Real time per iteration of each benchmark, in its own unit."""
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.3"],
                         check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] for b in json.loads(out)["benchmarks"]}


def python_figures():
    data = b"x" * (16 << 20)
    return {
        "BM_RunTrue/timed:0": per_run(lambda: subprocess.run(["true"], capture_output=True), 300) * 1e6,
        "BM_RunTrue/timed:1": per_run(lambda: subprocess.run(["true"], capture_output=True, timeout=10), 300) * 1e6,
        "BM_CaptureStdout/67108864": per_run(
            lambda: subprocess.run(["head", "-c", str(64 << 20), "/dev/zero"], capture_output=True), 10) * 1e3,
        "BM_StdinRoundTrip/16777216": per_run(
            lambda: subprocess.run(["cat"], input=data, capture_output=True), 20) * 1e3,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--before", type=Path, help="directory of an earlier build's child_command_bench")
    args = parser.parse_args()
    columns = [("ours", lambda: bench_figures(BENCH))]
    if args.before:
        columns.append(("before", lambda: bench_figures(args.before / "child_command_bench")))
    columns.append(("python", python_figures))
    samples = {name: [] for name, _ in columns}
    for _ in range(args.rounds):
        for name, measure in columns:
            samples[name].append(measure())
    rows = [("run true", "BM_RunTrue/timed:0", "us"), ("run true, with time-out", "BM_RunTrue/timed:1", "us"),
            ("capture 64 MiB stdout", "BM_CaptureStdout/67108864", "ms"),
            ("16 MiB through cat", "BM_StdinRoundTrip/16777216", "ms")]
    names = [name for name, _ in columns]
    print(f"medians of {args.rounds} rounds; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
    print(f"{'':30}" + "".join(f"{n:>10}" for n in names) + "".join(f"{n + '/py':>11}" for n in names[:-1]))
    for label, key, unit in rows:
        med = {n: statistics.median(s[key] for s in samples[n]) for n in names}
        print(f"{label + ' (' + unit + ')':30}" + "".join(f"{med[n]:10.1f}" for n in names)
              + "".join(f"{med[n] / med['python']:11.2f}" for n in names[:-1]))


if __name__ == "__main__":
    main()
