#!/usr/bin/env python3
"""Whole-command comparisons of the submission archive and the project
extraction with the tools a user would otherwise run, side by side:

  pack the student files of a 2,000-file make exercise (1,800 files, ~45 MB
  under src; 200 files under test) as the submission zip: ours (one thread,
  and all cores) vs `zip -q -r -6` of the student files (ex/src)
  extract that exercise's zip into an empty directory: ours (detection and
  project extraction with the make plugin) vs `unzip -q`

Run after `bash scripts/build`:  python3 bench/submission_compare.py [--runs N]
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
from archive_compare import cleaner, make_tree, timed  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
TOOL = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build")) / "bench" / "velk_submission_tool"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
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


if __name__ == "__main__":
    main()
