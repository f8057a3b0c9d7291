#!/usr/bin/env python3
"""Opening a zip whose comment repeats its own end record, side by side with
the tools a user would otherwise run on the same file:

  a 20,000-file stored zip (~2.7 MB) whose 64 KiB comment holds 2,978 copies
  of its end record, listed by our reader (`velk_archive_tool list`), by
  `unzip -l` and by Python's zipfile (goal: ours under 2 s, open or refused);
  the same zip whose comment holds end records that lead nowhere but claim
  many entries: 2,978 claiming 65,535, 2,978 claiming 1,024 (the most not
  counted) and 1,559 zip64 claims (goal: under 2 s, open or refused); and
  an exercise-sized zip of 20 files and four small zips stored last, whose
  end records lie where a reader looks for the archive's own (goal: opened,
  as unzip and Python open it); a one-file zip whose comment holds 2,978 end
  records claiming no entries in a directory of 46 bytes that leads nowhere
  (goal: under 2 s, open or refused); and a 65,535-file zip alone, with 3
  copies of its end record in its comment, and with those copies and 2,975
  such claims (goal: at most twice the time of the zip alone, or refused)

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
import random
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


def base_zip(files: int = 20000, stored_zips: int = 0) -> bytes:
    """A stored zip of `files` small files, then `stored_zips` zips of 2,000
    random bytes stored whole, as zip tools store what does not shrink."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for i in range(files):
            z.writestr(f"d{i % 100:02d}/f{i:05d}.txt", f"file {i}\n" * 3)
        for i in range(stored_zips):
            inner = io.BytesIO()
            with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as sample:
                sample.writestr(f"sample{i}.bin", random.Random(i).randbytes(2000))
            z.writestr(f"test/data/sample{i}.zip", inner.getvalue())
    return buf.getvalue()


def with_comment(data: bytes, comment: bytes) -> bytes:
    """The zip with `comment` in place of its (empty) comment."""
    assert data[-22:-18] == b"PK\x05\x06" and data[-2:] == b"\0\0"
    return data[:-2] + struct.pack("<H", len(comment)) + comment


def end_record(count: int, size: int = 0, offset: int = 0) -> bytes:
    return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, size, offset, 0)


def zip64_claims(data: bytes) -> bytes:
    """A comment: a zip64 end record claiming as many entries as its
    directory (the whole zip before it) could hold, then as many pairs of a
    locator naming it and an end record as fit."""
    size = len(data)
    record = b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, size // 46, size // 46, size, 0)
    pair = b"PK\x06\x07" + struct.pack("<IQI", 0, len(data), 1) + end_record(0)
    return record + pair * ((0xFFFF - len(record)) // len(pair))


def shapes(copies: int):
    """(what, bytes) of every archive measured."""
    plain = base_zip()
    end = plain[-22:]
    fill = 0xFFFF // 22
    # Claims of no entries whose directory of 46 bytes leads nowhere.
    nowhere = end_record(0, size=46)
    big = base_zip(files=0xFFFF)
    big_end = big[-22:]
    return [
        ("0 copies", plain),
        ("3 copies", with_comment(plain, end * 3)),
        (f"{copies:,} copies", with_comment(plain, end * copies)),
        ("2,978 claims of 65,535", with_comment(plain, end_record(0xFFFF) * fill)),
        ("2,978 claims of 1,024", with_comment(plain, end_record(1024) * fill)),
        ("1,559 zip64 claims", with_comment(plain, zip64_claims(plain))),
        ("20 files, 4 stored zips last", base_zip(files=20, stored_zips=4)),
        ("1 file, 2,978 claims of none in 46 B", with_comment(base_zip(files=1), nowhere * fill)),
        ("65,535 files", big),
        ("65,535 files, 3 copies", with_comment(big, big_end * 3)),
        ("65,535 files, 3 copies, 2,975 claims", with_comment(big, big_end * 3 + nowhere * (fill - 3))),
    ]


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
        print(f"{'archive':48} {'reader':15} {'s':>8}  outcome")
        for i, (label, data) in enumerate(shapes(args.copies)):
            path = Path(work) / f"shape{i}.zip"
            path.write_bytes(data)
            what = f"{label}, {len(data) / 1e6:.2f} MB"
            for name, argv in readers:
                seconds, outcome = timed(argv + [str(path)], args.runs)
                print(f"{what:48} {name:15} {seconds:8.3f}  {outcome[:70]}")
            print()


if __name__ == "__main__":
    main()
