"""Files that someone else put in velk's places, through the built velk against
the fake course server: a FIFO as a course record, as the stored login, as
the settings file, as the log file or among the student files, and a link
among the student files or as the stored login, each fails at once with an
error naming the path instead of blocking, and nothing is written through a
link.

Each velk run has a time-out (`VelkEnv.run`), so a run that blocks fails its
test instead of hanging it.

Usage: special_files_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import resource
import subprocess

from fake_server import GATE, RED, RESET, ServerTest, main

NOT_REGULAR = "not a regular file"
LINK = "a symbolic link, which is not followed"
NO_LOGIN = f"{RED}No login found. Login to use this command with 'velk login'{RESET}\n"


def replace_with_fifo(path):
    if os.path.lexists(path):
        os.remove(path)
    os.mkfifo(path)


class SpecialFilesInVelksPlaces(ServerTest):
    def download(self):
        code, out, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0, out)

    def login_on_terminal(self):
        return self.velk.on_terminal(["login", "--non-interactive"],
                                     [("username: ", "student\n"), ("Password: ", "password\n"),
                                      ("slug: ", "velk-demo\n")])

    def test_a_fifo_as_another_courses_record(self):
        # Without the fix the first run blocks with the projects directory
        # locked, and every later run waits for that lock.
        self.download()
        record = os.path.join(self.velk.projects, "other-course", "course_config.toml")
        os.makedirs(os.path.dirname(record))
        os.mkfifo(record)
        for _ in range(2):
            code, out, _ = self.run_velk(["download", "--course", "python-intro"])
            self.assertEqual((code, out), (1, f"{RED}Failed to read file at {record}: {NOT_REGULAR}{RESET}\n"))
        self.assertFalse(os.path.exists(os.path.join(self.velk.projects, ".velk.lock")))

    def test_a_fifo_as_the_stored_login(self):
        # Every command reads the stored login first, logging in too.
        credentials = os.path.join(self.velk.settings_dir, "credentials.json")
        replace_with_fifo(credentials)
        error = f"{RED}Failed to open file at {credentials}: {NOT_REGULAR}{RESET}\n"
        self.assertEqual(self.run_velk(["courses"]), (1, error, ""))
        code, out = self.login_on_terminal()
        self.assertEqual(code, 1, out)
        self.assertTrue(out.endswith(error.replace("\n", "\r\n")), out)

    def test_a_dangling_link_as_the_stored_login_is_not_written_through(self):
        credentials = os.path.join(self.velk.settings_dir, "credentials.json")
        stolen = os.path.join(self.velk.work, "stolen.json")
        os.remove(credentials)
        os.symlink(stolen, credentials)
        self.assertEqual(self.run_velk(["courses"]), (1, NO_LOGIN, ""))
        code, out = self.login_on_terminal()
        self.assertEqual(code, 1, out)
        self.assertTrue(out.endswith(f"{RED}Error! Saving credentials failed: Failed to create file at "
                                     f"{credentials}: {LINK}{RESET}\r\n"), out)
        self.assertFalse(os.path.lexists(stolen))
        self.assertTrue(os.path.islink(credentials))

    def test_a_fifo_as_the_settings_file(self):
        config = os.path.join(self.velk.settings_dir, "config.toml")
        replace_with_fifo(config)
        # Before the update gate: the settings come first.
        self.assertEqual(self.velk.run(["courses"]),
                         (1, f"{RED}Failed to create file at {config}: {NOT_REGULAR}{RESET}\n", ""))

    def test_a_fifo_as_the_log_file(self):
        replace_with_fifo(os.path.join(self.velk.run_dir, "velkterm.log"))
        code, out, err = self.velk.run(["courses"], env={**self.velk.env, "VELK_LOG": "info"})
        self.assertEqual((code, out, err), (
            0, f"{RED}Failed to create log file: {NOT_REGULAR}{RESET}\n\npython-exam\npython-intro\n", GATE))

    def test_special_student_files_fail_submit_and_paste(self):
        self.download()
        exercise = os.path.join(self.velk.projects, "python-intro", "part01-02_sum")
        fifo = os.path.join(exercise, "src", "pipe.py")
        zero = os.path.join(exercise, "src", "zero.py")
        for path in (fifo, zero):
            if path == fifo:
                os.mkfifo(path)
            else:
                os.symlink("/dev/zero", path)
            for command, stdin, before in (("submit", "", "\n\n"),
                                           ("paste", "\n", "Write a paste message, enter sends it:\n\n")):
                with self.subTest(path=path, command=command):
                    code, out, _ = self.run_limited([command, exercise], stdin)
                    self.assertEqual(code, 1, out)
                    self.assertTrue(out.startswith(before), out)
                    self.assertIn(f"Failed to open file at {path}: {NOT_REGULAR}", out)
            os.remove(path)
        self.assertEqual(self.server.submissions(), [])

    def run_limited(self, args, stdin):
        """`VelkEnv.run` with at most 2 GiB of memory: a file read without end
        fails the run instead of the machine."""
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
        done = subprocess.run([self.velk.velk, *args], input=stdin, capture_output=True, text=True,
                              env=self.velk.env, cwd=self.velk.run_dir, timeout=60, preexec_fn=limit)
        return done.returncode, done.stdout, done.stderr


if __name__ == "__main__":
    main()
