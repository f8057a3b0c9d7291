"""A minimal test runner for Python exercises.

`python3 -m velk` runs the unittest tests under test/ and writes their verdicts
to .velk_test_results.json. With --wait-for-secret it first reads a 32-byte
secret from standard input and, after the results, writes their HMAC-SHA256
under that secret to .velk_test_results.hmac.sha256 (see hmac_writer.py).
"""
