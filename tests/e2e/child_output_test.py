"""`velk test` of the built velk on Python exercises whose test floods its
output or outlives the time-out: what velk keeps and prints of a child's
output stays within 8 MiB + 1 MiB a stream, and a time-out ends the run even
while a process that escaped the child's group holds its output.

Usage: child_output_test.py VELK FIXTURES_DIR
"""

import os
import shutil
import signal
import subprocess
import sys
import unittest

from fake_server import GATE, RED, RESET, VelkEnv, read, write
from required_programs import require_programs

VELK = FIXTURES = None
COURSE = "floods"
HEAD = 8 * 1024 * 1024
TAIL = 1024 * 1024
ADDRESS_LIMIT = 512 * 1024 * 1024
TIMED_OUT_MESSAGE = "Tests timed out.\nMake sure you don't have an infinite loop in your code."


def timed_out_report(name):
    """What `velk test` prints for a run that the time-out ended."""
    return (f"\nTesting: {name}\n{RED}Failed 'Timeout test'{RESET}\n\t{TIMED_OUT_MESSAGE}\n\n\n"
            "Test results: 0/1 tests passed\n   0%[" + "░" * 64 + "]\n")


class FloodsAndEscapees(unittest.TestCase):
    """A course recorded in the projects directory, one exercise per case:
    the exercise fixture over the test runner, with or without its HMAC
    writer (which makes velk feed the secret through the worker threads)."""

    def setUp(self):
        require_programs(self, ["python3", "setsid"])
        self.velk = VelkEnv(VELK, "http://127.0.0.1:1/")
        self.addCleanup(self.velk.remove)
        self.course = os.path.join(self.velk.projects, COURSE)
        os.makedirs(self.course)
        self.records = [f'course = "{COURSE}"\n']

    def exercise(self, fixture, name, hmac=False):
        path = os.path.join(self.course, name)
        python = os.path.join(FIXTURES, "python3")
        shutil.copytree(os.path.join(python, "exercises", fixture), path)
        shutil.copytree(os.path.join(python, "runner"), path, dirs_exist_ok=True)
        if hmac:
            shutil.copytree(os.path.join(python, "runner-hmac"), path, dirs_exist_ok=True)
        number = len(self.records)
        self.records.append(f'[exercises.{name}]\nid = {number}\nchecksum = "c{number}"\n')
        write(os.path.join(self.course, "course_config.toml"), "\n".join(self.records))
        return path

    def test_an_endless_print_loop_ends_at_the_time_out(self):
        require_programs(self, ["prlimit"])
        for hmac in (False, True):
            with self.subTest(hmac=hmac):
                name = f"prints-forever-{hmac}"
                # What velk keeps of the loop's output is bounded, so it
                # runs within an address space that holding all of it
                # could exceed.
                done = subprocess.run(["prlimit", f"--as={ADDRESS_LIMIT}", VELK, "test"], capture_output=True,
                                      text=True, env=self.velk.env, timeout=60,
                                      cwd=self.exercise("prints_forever", name, hmac))
                code, out, err = done.returncode, done.stdout, done.stderr
                self.assertEqual((code, err), (0, GATE))
                self.assertEqual(out, timed_out_report(name))

    def test_a_flood_of_output_is_printed_with_its_ends_and_a_count(self):
        path = self.exercise("prints_then_dies", "prints-then-dies")
        code, out, err = self.velk.run(["test"], cwd=path)
        self.assertEqual((code, err), (1, GATE))
        # Kept: the head of the stream and its tail around the count of the
        # bytes between them; the test wrote 64 MiB between its two lines.
        written = len("first line\n") + 64 * 1024 * 1024 + len("last line\n")
        left_out = f"\n[... {written - HEAD - TAIL} bytes left out ...]\n"
        self.assertIn(left_out, out)
        self.assertTrue(out.startswith(f"{RED}Error in plugin: Failed to locate test results at "), out[:200])
        self.assertIn("\n    stdout: first line\nzzz", out)
        self.assertIn("zzz\nlast line\n\n    stderr: ", out)
        self.assertLess(len(out.encode()), HEAD + TAIL + 4096)

    def test_a_time_out_leaves_a_process_that_escaped_the_group(self):
        for hmac in (False, True):
            with self.subTest(hmac=hmac):
                where = os.path.join(self.velk.work, f"escapee-{hmac}")
                os.makedirs(where)
                pid_file = os.path.join(where, "escapee.pid")
                self.addCleanup(kill_session, pid_file)
                name = f"leaves-escapee-{hmac}"
                env = dict(self.velk.env, VELK_ESCAPEE_DIR=where)
                code, out, err = self.velk.run(["test"], cwd=self.exercise("leaves_escapee", name, hmac), env=env)
                self.assertEqual((code, err), (0, GATE))
                self.assertEqual(out, timed_out_report(name))
                # velk came back after the 8 s time-out while the escapee,
                # left alone, still holds the output it keeps for 25 s.
                self.assertFalse(os.path.exists(os.path.join(where, "escapee.done")))
                os.kill(int(read(pid_file)), 0)


def kill_session(pid_file):
    try:
        os.killpg(int(read(pid_file)), signal.SIGKILL)
    except (OSError, ValueError):
        pass


if __name__ == "__main__":
    VELK, FIXTURES = (os.path.abspath(arg) for arg in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1])
