#!/usr/bin/env python3
"""Whole-command comparisons of the submission archive and the project
extraction with the tools a user would otherwise run, side by side:

  pack the student files of a 2,000-file make exercise (1,800 files, ~45 MB
  under src; 200 files under test) as the submission zip: ours (one thread,
  and all cores) vs `zip -q -r -6` of the student files (ex/src)
  extract that exercise's zip into an empty directory: ours (detection and
  project extraction with the make plugin) vs `unzip -q`
  pack the student files of a 20,000-file exercise (18,000 small files under
  src) on 1, 2, 4 and 8 threads: time and peak memory vs `zip -q -r -6`
  (goals: peak memory at most the archive + 32 MiB; 8 threads never slower
  than 2)

Run after `bash scripts/build`:  python3 bench/submission_compare.py [--runs N]
[--before DIR]; DIR holds the velk_submission_tool of an earlier build, whose
figures for the 20,000-file exercise are then measured in the same run.
The tree is generated from a fixed seed, so every run packs the same bytes.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from archive_compare import cleaner, make_tree, timed, timed_rss  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
TOOL = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build")) / "bench" / "velk_submission_tool"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before", type=Path, help="directory of an earlier build's velk_submission_tool")
    args = parser.parse_args()
    if not TOOL.exists():
        sys.exit(f"{TOOL} is missing: run bash scripts/build first")
    for tool in ("zip", "unzip"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    cores = os.cpu_count() or 1

    with tempfile.TemporaryDirectory(prefix="velk-bench-") as tmp:
        work = Path(tmp)
        ex = work / "ex"
        size = make_tree(ex / "src", files=1800, total_bytes=45 * 1024 * 1024)
        size += make_tree(ex / "test", files=200, total_bytes=5 * 1024 * 1024)
        (ex / "Makefile").write_text("all:\n\ttrue\n")
        print(f"exercise: 2001 files, {size / 2**20:.1f} MiB; {cores} cores; median of {args.runs} runs\n")

        clean = cleaner(work)

        rows = []
        t_zip = timed(["zip", "-q", "-r", "-6", "ref.zip", "ex/src"], work, args.runs, clean("ref.zip"))
        t_one = timed([TOOL, "pack", "ex", "ours.zip", "1"], work, args.runs)
        t_all = timed([TOOL, "pack", "ex", "ours.zip", str(cores)], work, args.runs)
        rows.append(("submission zip, 1 thread  vs zip -q -r -6", t_one, t_zip, 1.0))
        rows.append((f"submission zip, {cores} threads vs zip -q -r -6", t_all, t_zip, 1.0))

        subprocess.run(["zip", "-q", "-r", "-6", "whole.zip", "ex"], cwd=work, check=True)
        t_unzip = timed(["unzip", "-q", "whole.zip", "-d", "out_unzip"], work, args.runs, clean("out_unzip"))
        t_extract = timed([TOOL, "extract", "whole.zip", "out_ours"], work, args.runs, clean("out_ours"))
        rows.append(("extract project         vs unzip -q", t_extract, t_unzip, 1.0))

        print(f"{'comparison':44} {'ours s':>8} {'tool s':>8} {'ratio':>6} {'goal':>6}")
        for what, ours, theirs, goal in rows:
            ratio = ours / theirs
            mark = "" if ratio <= goal else "  over goal"
            print(f"{what:44} {ours:8.3f} {theirs:8.3f} {ratio:6.2f} {goal:6.2f}{mark}")
        sizes = {n: (work / n).stat().st_size for n in ("ref.zip", "ours.zip")}
        print("\narchive sizes: " + ", ".join(f"{n} {s / 2**20:.2f} MiB" for n, s in sizes.items()))
        many_files(work, args)


def many_files(work: Path, args):
    """The 20,000-file exercise: time and peak memory by thread count."""
    ex = work / "many"
    size = make_tree(ex / "src", files=18000, total_bytes=45 * 1024 * 1024)
    size += make_tree(ex / "test", files=2000, total_bytes=5 * 1024 * 1024)
    (ex / "Makefile").write_text("all:\n\ttrue\n")
    print(f"\nexercise: 20001 files, {size / 2**20:.1f} MiB; median time, largest peak RSS of {args.runs} runs\n")
    clean = cleaner(work)
    tools = [("ours", TOOL)]
    if args.before:
        tools.append(("before", args.before / "velk_submission_tool"))
    rows = [("zip -q -r -6", *timed_rss(["zip", "-q", "-r", "-6", "many-ref.zip", "many/src"], work, args.runs,
                                         clean("many-ref.zip")))]
    for label, tool in tools:
        for threads in (1, 2, 4, 8):
            rows.append((f"{label}, {threads} thread(s)",
                         *timed_rss([tool, "pack", "many", f"many-{label}.zip", str(threads)], work, args.runs)))
    archive_mib = (work / "many-ours.zip").stat().st_size / 2**20
    t_zip = rows[0][1]
    print(f"{'packing':22} {'time s':>8} {'vs zip':>7} {'peak MiB':>9} {'- archive':>10}")
    for what, seconds, peak in rows:
        print(f"{what:22} {seconds:8.3f} {seconds / t_zip:7.2f} {peak:9.1f} {peak - archive_mib:10.1f}")
    print(f"\narchive: {archive_mib:.1f} MiB (zip -r: {(work / 'many-ref.zip').stat().st_size / 2**20:.1f} MiB); "
          "goals: peak - archive <= 32 MiB, 8 threads no slower than 2")


if __name__ == "__main__":
    main()
