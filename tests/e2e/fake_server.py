"""Shared pieces of the end-to-end tests that run the built velk against the
fake course server: the server started on 127.0.0.1 with a free port and
stopped again, its control endpoints, and a throw-away velk environment
(home, settings and projects directories) with runners for piped and
terminal input.
"""

import fcntl
import json
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import urllib.request

GREEN = "\x1b[0m\x1b[1m\x1b[32m"
RED = "\x1b[0m\x1b[1m\x1b[31m"
RESET = "\x1b[0m"
# Without --no-update every run announces this on standard error.
GATE = "No Auto-Updates\n"


class FakeServer:
    """The fake course server on a free port of 127.0.0.1. It also stops when
    this process dies, as it ends when its standard input does."""

    def __init__(self, binary, scenario, *extra):
        self.process = subprocess.Popen([binary, "--scenario", scenario, "--port", "0",
                                         "--stop-on-stdin-eof", *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()))
        reader.start()
        reader.join(60)
        if not (line and line[0].startswith("listening on 127.0.0.1:")):
            self.stop()
            raise RuntimeError(f"the fake server did not start: {line}")
        self.url = "http://" + line[0].strip().removeprefix("listening on ")

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            text = reply.read().decode()
        return json.loads(text) if text else None

    def add_fault(self, fault):
        self.control("POST", "/__fake/fault", fault)

    def requests(self):
        return self.control("GET", "/__fake/requests")

    def wait_held(self, name, timeout=60):
        """Waits until a request held by the fault named `name` is waiting."""
        deadline = time.monotonic() + timeout
        while name not in self.control("GET", "/__fake/held"):
            if time.monotonic() > deadline:
                raise AssertionError(f"no request was held as {name!r}")
            time.sleep(0.02)

    def release(self, name):
        self.control("POST", "/__fake/release", {"hold": name})

    def clear_requests(self):
        self.control("DELETE", "/__fake/requests")

    def submissions(self):
        return self.control("GET", "/__fake/submissions")


class VelkEnv:
    """A temporary directory holding velk's home, settings and projects
    directories, and `run` (a workspace for the test's own files)."""

    def __init__(self, velk, server_url):
        self.velk = velk
        self.work = tempfile.mkdtemp()
        self.run_dir = os.path.join(self.work, "run")
        os.makedirs(self.run_dir)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C.UTF-8",
            "HOME": os.path.join(self.work, "home"),
            "VELKIT_CONFIG_DIR": os.path.join(self.work, "config"),
            "VELKIT_DEFAULT_PROJECTS_DIR": os.path.join(self.work, "projects"),
            "VELKIT_VELK_ROOT_URL": server_url,
        }
        self.settings_dir = os.path.join(self.work, "config", "velk-velkterm")
        self.projects = os.path.join(self.work, "projects", "velkterm")

    def remove(self):
        shutil.rmtree(self.work)

    def settings(self):
        with open(os.path.join(self.settings_dir, "config.toml")) as f:
            return f.read()

    def run(self, args, stdin="", cwd=None, env=None, timeout=60):
        """Runs velk with piped streams; returns (exit code, stdout, stderr)."""
        done = subprocess.run([self.velk, *args], input=stdin, capture_output=True, text=True,
                              env=env or self.env, cwd=cwd or self.run_dir, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def on_terminal(self, args, answers, cwd=None):
        """Runs velk on a new terminal of 80x24; each (prompt, answer) waits
        until the prompt shows after the previous answer, then types the
        answer. Returns (exit code, all output)."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd or self.run_dir)
                os.execve(self.velk, [self.velk, *args], self.env)
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        output = b""
        answered = 0  # where the output after the last answer starts
        pending = list(answers)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if pending and pending[0][0].encode() in output[answered:]:
                os.write(fd, pending.pop(0)[1].encode())
                answered = len(output)
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        else:
            os.kill(pid, signal.SIGKILL)  # stuck: the test fails on its output
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        return os.waitstatus_to_exitcode(status), output.decode()

    def login(self, user="student", password="password", organization="velk-demo"):
        """Logs in through the typed forms; fails loudly when that does not work."""
        code, out = self.on_terminal(
            ["login", "--non-interactive"],
            [("username: ", user + "\n"), ("Password: ", password + "\n"), ("slug: ", organization + "\n")])
        if code != 0 or not out.endswith(f"{GREEN}Logged in{RESET}\r\n"):
            raise AssertionError(f"login failed with {code}: {out!r}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text, mode=None):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def copy_scenario(scenario, into):
    """A copy of the scenario that a test may change while the server runs
    (archives are made from the directories when asked for)."""
    target = os.path.join(into, "scenario")
    shutil.copytree(scenario, target)
    return target


GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")


def check_golden(test, name, actual, **values):
    """Compares the text with golden/NAME, where {key} stands for each of the
    values (a run's directories and address). With VELK_UPDATE_GOLDEN=1 the
    file is written instead."""
    path = os.path.join(GOLDEN_DIR, name)
    if os.environ.get("VELK_UPDATE_GOLDEN") == "1":
        text = actual
        for key, value in sorted(values.items(), key=lambda kv: -len(kv[1])):
            text = text.replace(value, "{" + key + "}")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)
        return
    with open(path, encoding="utf-8", newline="") as f:
        expected = f.read()
    for key, value in values.items():
        expected = expected.replace("{" + key + "}", value)
    test.assertEqual(actual, expected, f"golden/{name}")


VELK = SERVER = SAMPLE = None


class ServerTest(unittest.TestCase):
    """Each test gets its own server on the sample scenario (a copy changed
    by `edit_scenario` when `changes_scenario` is set; `self.scenario` is its
    directory), which saves the posted
    archives in `self.submission_dir`, and its own velk environment,
    `self.velk`; `logged_in` logs in as student in velk-demo."""

    changes_scenario = False
    logged_in = True

    def setUp(self):
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        self.scenario = SAMPLE
        if self.changes_scenario:
            self.scenario = copy_scenario(SAMPLE, scratch)
            path = os.path.join(self.scenario, "scenario.json")
            with open(path, encoding="utf-8") as f:
                scenario = json.load(f)
            self.edit_scenario(scenario)
            with open(path, "w", encoding="utf-8") as f:
                json.dump(scenario, f)
        self.submission_dir = os.path.join(scratch, "submissions")
        os.mkdir(self.submission_dir)
        self.server = FakeServer(SERVER, self.scenario, "--submission-dir", self.submission_dir)
        self.addCleanup(self.server.stop)
        self.velk = VelkEnv(VELK, self.server.url)
        self.addCleanup(self.velk.remove)
        if self.logged_in:
            self.velk.login()

    def edit_scenario(self, scenario):
        """Changes the copied scenario's parsed scenario.json before the server starts."""

    def run_velk(self, args, stdin="", cwd=None, env=None, timeout=60):
        """Runs velk piped; the only line on standard error before the
        command's own is the update gate's notice. Returns (code, stdout,
        stderr after that notice)."""
        code, out, err = self.velk.run(args, stdin, cwd, env, timeout)
        self.assertTrue(err.startswith(GATE), err)
        return code, out, err.removeprefix(GATE)


def main():
    """Usage: TEST.py VELK SERVER SAMPLE_SCENARIO_DIR"""
    global VELK, SERVER, SAMPLE
    VELK, SERVER, SAMPLE = (os.path.abspath(arg) for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1])
