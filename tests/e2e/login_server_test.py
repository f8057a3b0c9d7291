"""login, organization, update and logout of the built velk against the fake course
server: the password typed on a terminal without echo, a refused password,
the typed organisation choice and the stored login's removal.

Usage: login_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VELK = SERVER = SAMPLE = None
GREEN = "\x1b[0m\x1b[1m\x1b[32m"
RED = "\x1b[0m\x1b[1m\x1b[31m"
RESET = "\x1b[0m"
NOTICE = b"No Auto-Updates\r\n"
LISTING = ("Available Organizations:\r\n\r\nVelk Demo University Slug: velk-demo\r\n----------\r\n"
           "Other Organisation Slug: other-org\r\n\r\nChoose organization by writing its slug: ")


class LoginAgainstServer(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.server = subprocess.Popen([SERVER, "--scenario", SAMPLE, "--port", "0", "--stop-on-stdin-eof"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = []
        reader = threading.Thread(target=lambda: line.append(self.server.stdout.readline()))
        reader.start()
        reader.join(10)
        self.assertTrue(line and line[0].startswith("listening on 127.0.0.1:"), line)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C.UTF-8",
            "HOME": os.path.join(self.work, "home"),
            "VELKIT_CONFIG_DIR": os.path.join(self.work, "config"),
            "VELKIT_DEFAULT_PROJECTS_DIR": os.path.join(self.work, "projects"),
            "VELKIT_VELK_ROOT_URL": "http://" + line[0].strip().removeprefix("listening on "),
        }
        self.settings_dir = os.path.join(self.work, "config", "velk-velkterm")

    def tearDown(self):
        self.server.stdin.close()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server.stdout.close()
        shutil.rmtree(self.work)

    def on_terminal(self, args, answers):
        """Runs velk on a new terminal; each (prompt, answer) waits for the
        prompt before typing. Returns (exit code, all output)."""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(self.work)
                os.execve(VELK, [VELK, *args], self.env)
            finally:
                os._exit(127)
        output = b""
        pending = list(answers)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if pending and pending[0][0].encode() in output:
                os.write(fd, pending.pop(0)[1].encode())
                output += b"\0"  # a prompt is answered once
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
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        # The update gate's notice comes first, on the same terminal.
        output = output.replace(b"\0", b"")
        self.assertTrue(output.startswith(NOTICE), output)
        return os.waitstatus_to_exitcode(status), output.removeprefix(NOTICE).decode()

    def piped(self, args, stdin):
        done = subprocess.run([VELK, *args], input=stdin, capture_output=True,
                              text=True, env=self.env, cwd=self.work, timeout=20)
        return done.returncode, done.stdout

    def settings(self):
        with open(os.path.join(self.settings_dir, "config.toml")) as f:
            return f.read()

    def test_wrong_password_is_refused_and_nothing_stored(self):
        code, out = self.on_terminal(["login", "--non-interactive"],
                                     [("username: ", "student\n"), ("Password: ", "wrong\n")])
        self.assertEqual(code, 1)
        self.assertEqual(out, "Email / username: student\r\nPassword: \r\n"
                              f"{RED}Wrong username or password{RESET}\r\n")
        self.assertFalse(os.path.exists(os.path.join(self.settings_dir, "credentials.json")))

    def test_login_typed_slug_then_organization_and_logout(self):
        # The password has spaces around it and is never shown.
        code, out = self.on_terminal(
            ["login", "--non-interactive"],
            [("username: ", " student \n"), ("Password: ", "  password \n"), ("slug: ", " velk-demo \n")])
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "Email / username:  student \r\nPassword: \r\n"
                              f"{GREEN}Logged in successfully!{RESET}\r\n{LISTING} velk-demo \r\n"
                              f"{GREEN}Logged in{RESET}\r\n")
        self.assertNotIn("password", out.replace("Password", ""))
        self.assertTrue(os.path.exists(os.path.join(self.settings_dir, "credentials.json")))
        self.assertIn('organization = "velk-demo"', self.settings())

        # Nothing downloaded yet: the update has nothing to change.
        code, out = self.piped(["update"], "")
        projects = os.path.join(self.work, "projects", "velkterm")
        self.assertEqual((code, out), (0, f"{GREEN}\nExercises updated succesfully to {projects}{RESET}\n"))

        code, out = self.piped(["organization", "--non-interactive"], "other-org\n")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, LISTING.replace("\r\n", "\n") +
                         f"{GREEN}Selected Other Organisation as organization.{RESET}\n")
        self.assertIn('organization = "other-org"', self.settings())

        code, out = self.piped(["organization", "--non-interactive"], "Other-Org\n")
        self.assertEqual(code, 1)
        self.assertTrue(out.endswith(f"{RED}No such organization for the given slug: Other-Org{RESET}\n"), out)

        code, out = self.piped(["logout"], "")
        self.assertEqual((code, out), (0, f"{GREEN}Logged out successfully.{RESET}\n"))
        self.assertFalse(os.path.exists(os.path.join(self.settings_dir, "credentials.json")))
        self.assertIn('organization = "other-org"', self.settings())

    def test_download_brings_the_open_exercises_into_the_projects_directory(self):
        code, out = self.on_terminal(
            ["login", "--non-interactive"],
            [("username: ", "student\n"), ("Password: ", "password\n"), ("slug: ", "velk-demo\n")])
        self.assertEqual(code, 0, out)
        projects = os.path.join(self.work, "projects", "velkterm")

        code, out = self.piped(["download", "--course", "Python-intro"], "")
        self.assertEqual((code, out), (1, f"{RED}Could not find course with that name{RESET}\n"))

        code, out = self.piped(["download", "--course", "python-intro"], "")
        self.assertEqual((code, out), (0, f"{GREEN}\nExercises downloaded successfully to {projects}{RESET}\n"))
        course = os.path.join(projects, "python-intro")
        self.assertTrue(os.path.isdir(os.path.join(course, "part00-01_welcome")))
        self.assertFalse(os.path.exists(os.path.join(course, "part01-03_locked")))
        self.assertFalse(os.path.exists(os.path.join(course, "part01-04_disabled")))

        # Unchanged checksums: nothing to fetch, the same text.
        code, again = self.piped(["download", "--course", "python-intro"], "")
        self.assertEqual((code, again), (0, out))


if __name__ == "__main__":
    VELK, SERVER, SAMPLE = (os.path.abspath(arg) for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1])
