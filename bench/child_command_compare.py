#!/usr/bin/env python3
"""Side-by-side figures for child_command_bench: the same runs through
Python's subprocess module, the tool a user would otherwise script with."""
import subprocess
import time

def per_run(fn, n):
    start = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - start) / n

true_us = per_run(lambda: subprocess.run(["true"], capture_output=True), 200) * 1e6
capture_ms = per_run(lambda: subprocess.run(["head", "-c", str(64 << 20), "/dev/zero"], capture_output=True), 10) * 1e3
data = b"x" * (16 << 20)
stdin_ms = per_run(lambda: subprocess.run(["cat"], input=data, capture_output=True), 20) * 1e3
print(f"subprocess.run(true)                 {true_us:8.0f} us")
print(f"subprocess capture 64 MiB stdout     {capture_ms:8.1f} ms")
print(f"subprocess 16 MiB through cat        {stdin_ms:8.1f} ms")
