#!/usr/bin/env python3
"""Whole-command comparisons of the archive code with the tools a user would
otherwise run, side by side on this machine:

  extract a 2,000-file, ~50 MB source tree from a zip: ours vs `unzip -q`
  pack that tree: our zip (one thread, all cores) vs `zip -q -r -6`
  pack that tree: our tar.zst (by default on libzstd's worker threads, on
  one thread, and with 2 workers) vs `tar --zstd -cf` (tar and zstd run as
  two processes)
  peak memory of reading an archive held in memory (goal: archive + 32 MB)

Run after `bash scripts/build`:  python3 bench/archive_compare.py [--runs N]
[--before DIR]; DIR holds the velk_archive_tool of an earlier build, whose
tar.zst figures are then measured in the same run.
The tree is generated from a fixed seed, so every run packs the same bytes.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOOL = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build")) / "bench" / "velk_archive_tool"

WORDS = ("int char void return if else for while struct static const unsigned size_t "
         "std string vector map value result error path name entry archive reader writer "
         "buffer count index offset length data file dir node list item key table").split()


def make_tree(root: Path, files: int = 2000, total_bytes: int = 50 * 1024 * 1024) -> int:
    """Source-like text files in nested folders, the same every run."""
    rng = random.Random(20240601)
    dirs = [Path(f"mod{a:02d}/sub{b}") for a in range(40) for b in range(5)]
    weights = [rng.lognormvariate(0, 1) for _ in range(files)]
    scale = total_bytes / sum(weights)
    written = 0
    for i, w in enumerate(weights):
        size = max(64, int(w * scale))
        lines = []
        length = 0
        while length < size:
            indent = "    " * rng.randrange(4)
            words = rng.choices(WORDS, k=rng.randrange(3, 12))
            line = f"{indent}{' '.join(words)} = {rng.randrange(100000)};"
            lines.append(line)
            length += len(line) + 1
        path = root / dirs[i % len(dirs)] / f"file{i:04d}.c"
        path.parent.mkdir(parents=True, exist_ok=True)
        text = "\n".join(lines) + "\n"
        path.write_text(text)
        written += len(text)
    return written


def timed(argv, cwd, runs, before=None):
    """Median wall time of `runs` runs (after one warm-up run)."""
    times = []
    for i in range(runs + 1):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(argv, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        if i > 0:
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def timed_rss(argv, cwd, runs, before=None):
    """Median wall time and the largest peak RSS (MiB) of `runs` runs, after
    one warm-up run; the RSS is the child's own, from wait4."""
    times, peaks = [], []
    for i in range(runs + 1):
        if before:
            before()
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            raise subprocess.CalledProcessError(child.returncode, argv)
        if i > 0:
            times.append(elapsed)
            peaks.append(usage.ru_maxrss / 1024)
    return statistics.median(times), max(peaks)


def cleaner(work: Path):
    """clean(*names) gives a step that removes those files or trees below work."""
    def clean(*names):
        def remove():
            for n in names:
                p = work / n
                if p.is_dir():
                    shutil.rmtree(p)
                else:
                    p.unlink(missing_ok=True)
        return remove
    return clean


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", type=Path, help="directory of an earlier build's velk_archive_tool")
    args = parser.parse_args()
    if not TOOL.exists():
        sys.exit(f"{TOOL} is missing: run bash scripts/build first")
    for tool in ("zip", "unzip", "tar", "zstd"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    cores = os.cpu_count() or 1

    with tempfile.TemporaryDirectory(prefix="velk-bench-") as tmp:
        work = Path(tmp)
        size = make_tree(work / "tree")
        print(f"tree: 2000 files, {size / 2**20:.1f} MiB; {cores} cores; median of {args.runs} runs\n")

        clean = cleaner(work)

        rows = []

        def compare(what, ours, theirs, goal):
            ratio = ours / theirs
            rows.append((what, ours, theirs, ratio, goal))

        t_zip = timed(["zip", "-q", "-r", "-6", "ref.zip", "tree"], work, args.runs, clean("ref.zip"))
        t_ours1 = timed([TOOL, "pack", "zip", "tree", "ours.zip", "1"], work, args.runs)
        t_oursn = timed([TOOL, "pack", "zip", "tree", "ours.zip", str(cores)], work, args.runs)
        compare("pack zip, 1 thread     vs zip -q -r -6", t_ours1, t_zip, 1.0)
        compare(f"pack zip, {cores} threads    vs zip -q -r -6", t_oursn, t_zip, 0.5)

        t_tar = timed(["tar", "--zstd", "-cf", "ref.tar.zst", "tree"], work, args.runs, clean("ref.tar.zst"))
        t_oursd = timed([TOOL, "pack", "zstd", "tree", "ours.tar.zst", "0"], work, args.runs)
        t_ourst = timed([TOOL, "pack", "zstd", "tree", "ours.tar.zst", "1"], work, args.runs)
        t_ourst2 = timed([TOOL, "pack", "zstd", "tree", "ours.tar.zst", "2"], work, args.runs)
        compare("pack tar.zst, default   vs tar --zstd -cf", t_oursd, t_tar, 1.0)
        compare("pack tar.zst, 1 thread  vs tar --zstd -cf", t_ourst, t_tar, 1.2)
        compare("pack tar.zst, 2 workers vs tar --zstd -cf", t_ourst2, t_tar, 1.0)
        if args.before:
            old = args.before / "velk_archive_tool"
            for threads in ("1", "2"):
                t_old = timed([old, "pack", "zstd", "tree", "old.tar.zst", threads], work, args.runs)
                compare(f"before: tar.zst, {threads} thread(s) vs tar", t_old, t_tar, 1.2)

        t_unzip = timed(["unzip", "-q", "ref.zip", "-d", "out_unzip"], work, args.runs, clean("out_unzip"))
        t_extract = timed([TOOL, "extract", "zip", "ref.zip", "out_ours"], work, args.runs, clean("out_ours"))
        compare("extract zip            vs unzip -q", t_extract, t_unzip, 1.0)

        print(f"{'comparison':42} {'ours s':>8} {'tool s':>8} {'ratio':>6} {'goal':>6}")
        for what, ours, theirs, ratio, goal in rows:
            mark = "" if ratio <= goal else "  over goal"
            print(f"{what:42} {ours:8.3f} {theirs:8.3f} {ratio:6.2f} {goal:6.2f}{mark}")

        print()
        sizes = {n: (work / n).stat().st_size for n in ("ref.zip", "ours.zip", "ref.tar.zst", "ours.tar.zst")}
        print("archive sizes: " + ", ".join(f"{n} {s / 2**20:.2f} MiB" for n, s in sizes.items()))
        for fmt, name in (("zip", "ref.zip"), ("zip", "ours.zip"), ("zstd", "ours.tar.zst")):
            out = subprocess.run([TOOL, "read", fmt, name], cwd=work, check=True, capture_output=True, text=True)
            fields = dict(zip(out.stdout.split()[::2], out.stdout.split()[1::2]))
            archive_mib = int(fields["archive_kib"]) / 1024
            peak_mib = int(fields["peak_rss_kib"]) / 1024
            over = peak_mib - archive_mib
            mark = "" if over <= 32 else "  over goal"
            print(f"read {name:13} in memory: peak RSS {peak_mib:6.1f} MiB = archive {archive_mib:5.1f} MiB "
                  f"+ {over:5.1f} MiB (goal +32){mark}")


if __name__ == "__main__":
    main()
