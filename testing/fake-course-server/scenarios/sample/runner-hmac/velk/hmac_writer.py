"""Proves that the results file comes from this run: its HMAC-SHA256 under the
per-run secret, as lower-case hex without a line end."""

import hashlib
import hmac

HMAC_FILE = ".velk_test_results.hmac.sha256"


def write_hmac(secret, results):
    with open(HMAC_FILE, "w", encoding="ascii") as out:
        out.write(hmac.new(secret, results, hashlib.sha256).hexdigest())
