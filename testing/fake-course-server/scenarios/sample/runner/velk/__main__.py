"""Runs the exercise's tests; see the package's docstring."""

import io
import json
import sys
import traceback
import unittest

from .points import points_of

RESULTS_FILE = ".velk_test_results.json"


class Recorder(unittest.TestResult):
    """Keeps one record per test in the order the tests ran."""

    def __init__(self):
        super().__init__()
        self.records = []

    def _record(self, test, passed, message="", backtrace=()):
        self.records.append({
            "name": test.id(),
            "passed": passed,
            "points": points_of(test),
            "message": message,
            "backtrace": "".join(backtrace).splitlines(),
        })

    def addSuccess(self, test):
        super().addSuccess(test)
        self._record(test, True)

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._record(test, False, str(err[1]), traceback.format_exception(*err))

    def addError(self, test, err):
        super().addError(test, err)
        self._record(test, False, f"{err[0].__name__}: {err[1]}", traceback.format_exception(*err))


def main(argv):
    secret = None
    if "--wait-for-secret" in argv:
        secret = sys.stdin.buffer.read(32)
    # Student code that asks for input must not hang the run or read the secret.
    sys.stdin = io.StringIO("")

    suite = unittest.defaultTestLoader.discover("test", top_level_dir=".")
    recorder = Recorder()
    suite.run(recorder)

    data = json.dumps(recorder.records, ensure_ascii=False).encode("utf-8")
    with open(RESULTS_FILE, "wb") as out:
        out.write(data)
    if secret is not None:
        from . import hmac_writer
        hmac_writer.write_hmac(secret, data)
    return 0 if all(r["passed"] for r in recorder.records) else 1


sys.exit(main(sys.argv[1:]))
