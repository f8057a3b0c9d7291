"""Packs files into a zip archive at its top level, in the order given, with
fixed dates and modes and no extra fields: the same files always give the
same bytes (libarchive, behind cmake -E tar, stores access and change times).

Usage: pack_zip.py ARCHIVE FILE...
"""

import os
import sys
import zipfile


def main():
    archive, files = sys.argv[1], sys.argv[2:]
    with zipfile.ZipFile(archive, "w") as out:
        for path in files:
            entry = zipfile.ZipInfo(os.path.basename(path), date_time=(2020, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                out.writestr(entry, f.read())


if __name__ == "__main__":
    main()
