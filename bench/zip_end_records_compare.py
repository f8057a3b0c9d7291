#!/usr/bin/env python3
"""Opening a zip whose comment repeats its own end record, side by side with
the tools a user would otherwise run on the same file:

  a 20,000-file stored zip (~2.7 MB) whose 64 KiB comment holds 2,978 copies
  of its end record, listed by our reader (`velk_archive_tool list`), by
  `unzip -l` and by Python's zipfile (goal: ours under 2 s, open or refused)

and, as anchors, the same zip without the copies and with 3 of them (4 end
records, the most our reader follows).

Run after `bash scripts/build`:  python3 bench/zip_end_records_compare.py
[--runs N] [--copies N] [--before DIR]; DIR holds the velk_archive_tool of an
earlier build, measured in the same run (give it a small --copies: it read
the whole directory again for each copy).
"""

import argparse
import io
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TOOL = Path(os.environ.get("VELK_BUILD_DIR", ROOT / "build")) / "bench" / "velk_archive_tool"


def make_zip(copies: int, files: int = 20000) -> bytes:
    """A stored zip of `files` small files, its comment `copies` copies of
    its own end record (as written, with no comment)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for i in range(files):
            z.writestr(f"d{i % 100:02d}/f{i:05d}.txt", f"file {i}\n" * 3)
    data = buf.getvalue()
    end = data[-22:]
    assert end[:4] == b"PK\x05\x06" and end[-2:] == b"\0\0"
    comment = end * copies
    return data[:-2] + struct.pack("<H", len(comment)) + comment


def timed(argv, runs):
    """Median wall time of `runs` runs after a warm-up run, and the last
    run's outcome (its last line of output, or of errors)."""
    times = []
    outcome = ""
    for i in range(runs + 1):
        start = time.perf_counter()
        done = subprocess.run(argv, capture_output=True, text=True, errors="replace")
        if i > 0:
            times.append(time.perf_counter() - start)
        lines = (done.stdout.strip() or done.stderr.strip()).splitlines()
        outcome = lines[-1] if lines else f"exit {done.returncode}"
    return statistics.median(times), outcome


PYTHON_LIST = (
    "import sys, zipfile\n"
    "try:\n"
    "    print(len(zipfile.ZipFile(sys.argv[1]).namelist()), 'entries')\n"
    "except zipfile.BadZipFile as e:\n"
    "    print('BadZipFile:', e)\n"
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--copies", type=int, default=2978)
    parser.add_argument("--before", type=Path, help="directory of an earlier build's velk_archive_tool")
    args = parser.parse_args()
    if not TOOL.exists():
        sys.exit(f"{TOOL} is missing: run `bash scripts/build` first")
    readers = [("ours", [str(TOOL), "list", "zip"])]
    if args.before:
        readers.append(("before", [str(args.before / "velk_archive_tool"), "list", "zip"]))
    if shutil.which("unzip"):
        readers.append(("unzip -l", ["unzip", "-l"]))
    readers.append(("Python zipfile", [sys.executable, "-c", PYTHON_LIST]))

    with tempfile.TemporaryDirectory() as work:
        print(f"median of {args.runs} runs\n")
        print(f"{'archive':30} {'reader':15} {'s':>8}  outcome")
        for copies in (0, 3, args.copies):
            path = Path(work) / f"copies{copies}.zip"
            path.write_bytes(make_zip(copies))
            what = f"{copies} copies, {path.stat().st_size / 1e6:.2f} MB"
            for name, argv in readers:
                seconds, outcome = timed(argv + [str(path)], args.runs)
                print(f"{what:30} {name:15} {seconds:8.3f}  {outcome[:70]}")
            print()


if __name__ == "__main__":
    main()
