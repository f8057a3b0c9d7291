"""The hand-over of download and update to an elevated copy of the built velk,
against the fake course server. A directory standing where the projects
directory's lock file must be created fails the file creation; velk then
writes temp.txt and starts "cmd /C powershell ... velk.exe elevated...".
Stand-ins for cmd and powershell written here record their arguments and the
hand-over, clear the obstacle (the rights the first run lacked) and run the
elevated subcommand; without them the start fails.

Usage: elevated_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import re
import shlex
import shutil
import time

from fake_server import GATE, GREEN, RED, RESET, ServerTest, main, read, write

STARTING = "Starting new cmd with administrator privileges...\n"
SYSTEM_PATH = "/usr/bin:/bin"


class ElevatedRestart(ServerTest):
    changes_scenario = True

    def setUp(self):
        super().setUp()
        self.record = os.path.join(self.velk.work, "record")
        os.mkdir(self.record)

    def block(self, directory):
        """Puts a directory where the lock file of the projects directory goes."""
        os.makedirs(os.path.join(directory, ".velk.lock"))
        return os.path.join(directory, ".velk.lock")

    def stand_ins(self, obstacle):
        """cmd runs the rest of its line; powershell records, clears the
        obstacle and runs velk's subcommand from / with Enter typed."""
        bin_dir = os.path.join(self.velk.work, "bin")
        os.mkdir(bin_dir)
        record, projects, velk = (shlex.quote(p) for p in (self.record, self.velk.projects, self.velk.velk))
        write(os.path.join(bin_dir, "cmd"),
              f'#!/bin/sh\nprintf "%s\\n" "$@" > {record}/cmd.argv\nshift\nexec "$@"\n', 0o755)
        write(os.path.join(bin_dir, "powershell"),
              "#!/bin/sh\n"
              f'printf "%s\\n" "$@" > {record}/powershell.argv\n'
              f"cp {projects}/temp.txt {record}/handover\n"
              f"rmdir {shlex.quote(obstacle)}\n"
              "cd /\n"
              f'printf "\\n" | {velk} "$4" > {record}/out 2> {record}/err\n'
              f"echo $? > {record}/rc.tmp && mv {record}/rc.tmp {record}/rc\n", 0o755)
        return dict(self.velk.env, PATH=bin_dir + ":" + SYSTEM_PATH)

    def elevated_run(self):
        """Waits for the elevated copy; returns (exit code, stdout, stderr)."""
        rc = os.path.join(self.record, "rc")
        deadline = time.monotonic() + 30
        while not os.path.exists(rc) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(rc), "the elevated copy never ended")
        return int(read(rc)), read(os.path.join(self.record, "out")), read(os.path.join(self.record, "err"))

    def argv(self, subcommand):
        self.assertEqual(read(os.path.join(self.record, "cmd.argv")).splitlines(),
                         ["/C", "powershell", "-Command", "Start-Process", "velk.exe", subcommand, "-Verb", "RunAs"])
        self.assertEqual(read(os.path.join(self.record, "powershell.argv")).splitlines(),
                         ["-Command", "Start-Process", "velk.exe", subcommand, "-Verb", "RunAs"])

    def temp_txt(self):
        return os.path.join(self.velk.projects, "temp.txt")

    def test_download_into_the_current_directory_is_finished_by_the_elevated_copy(self):
        # The target is the current directory; temp.txt still goes to the
        # projects directory and brings the target to a copy started elsewhere.
        target = os.path.join(self.velk.run_dir, "target")
        env = self.stand_ins(self.block(target))
        code, out, err = self.run_velk(["download", "--course", "python-intro", "--currentdir"], cwd=target, env=env)
        self.assertEqual((code, out, err), (0, STARTING, ""))
        self.assertEqual(self.elevated_run(), (
            0, f"\n{GREEN}Exercises downloaded successfully to {target}{RESET}\nPress any enter to continue...",
            GATE + "Successfully downloaded 3 out of 3 exercises.\n"))
        self.argv("elevateddownload")
        self.assertEqual(read(os.path.join(self.record, "handover")), f"{target};python-intro")
        self.assertFalse(os.path.exists(self.temp_txt()))
        self.assertEqual(sorted(os.listdir(os.path.join(target, "python-intro"))),
                         ["course_config.toml", "part00-01_welcome", "part01-01_hello", "part01-02_sum"])
        self.assertFalse(os.path.exists(os.path.join(self.velk.projects, "python-intro")))

    def test_update_is_finished_by_the_elevated_copy(self):
        code, _, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0)
        write(os.path.join(self.scenario, "exercises", "part01-02_sum", "src", "helper.py"), "HELPER = 1\n")
        env = self.stand_ins(self.block(self.velk.projects))
        code, out, err = self.run_velk(["update"], env=env)
        self.assertEqual((code, out, err), (0, STARTING, ""))
        self.assertEqual(self.elevated_run(), (
            0, f"\n{GREEN}Exercises updated succesfully to {self.velk.projects}{RESET}\n"
               "Press any enter to continue...", GATE))
        self.argv("elevatedupdate")
        self.assertEqual(read(os.path.join(self.record, "handover")), self.velk.projects)
        self.assertFalse(os.path.exists(self.temp_txt()))
        self.assertEqual(read(os.path.join(self.velk.projects, "python-intro", "part01-02_sum", "src", "helper.py")),
                         "HELPER = 1\n")

    def test_without_cmd_the_first_error_and_the_launch_failure_are_reported(self):
        self.assertIsNone(shutil.which("cmd", path=SYSTEM_PATH))
        code, _, _ = self.run_velk(["download", "--course", "python-exam"])
        self.assertEqual(code, 0)
        self.block(self.velk.projects)
        env = dict(self.velk.env, PATH=SYSTEM_PATH)
        lock = os.path.join(self.velk.projects, ".velk.lock")
        for args in (["download", "--course", "python-intro"], ["update"]):
            with self.subTest(args[0]):
                self.assertEqual(self.run_velk(args, env=env), (
                    1, f"{STARTING}{RED}Failed to create file at {lock}: Is a directory (os error 21){RESET}\n"
                       f"{RED}launch failure: No such file or directory (os error 2){RESET}\n", ""))
                self.assertFalse(os.path.exists(self.temp_txt()))
        self.assertFalse(os.path.exists(os.path.join(self.velk.projects, "python-intro")))

    def test_a_hand_over_that_cannot_be_written_reports_the_first_error_too(self):
        # A file where the projects directory should be: its hand-over file
        # cannot be made, for root too. The download goes to the current
        # directory, where the lock file is blocked.
        target = os.path.join(self.velk.run_dir, "target")
        lock = self.block(target)
        shutil.rmtree(self.velk.projects, ignore_errors=True)
        os.makedirs(os.path.dirname(self.velk.projects), exist_ok=True)
        write(self.velk.projects, "not a directory")
        env = dict(self.velk.env, PATH=SYSTEM_PATH)
        code, out, err = self.run_velk(["download", "--course", "python-intro", "--currentdir"], cwd=target, env=env)
        self.assertEqual((code, err), (1, ""))
        first = f"{RED}Failed to create file at {lock}: Is a directory (os error 21){RESET}\n"
        self.assertTrue(out.startswith(STARTING + first), out)
        self.assertRegex(out[len(STARTING + first):],
                         f"^{re.escape(RED)}Failed to create temporary file: Not a directory \\(os error 20\\)"
                         f"[^\n]*{re.escape(RESET)}\n$")
        self.assertEqual(read(self.velk.projects), "not a directory")

    def test_the_words_anywhere_in_a_failure_report_count_in_their_exact_case(self):
        # A failed exercise's messages are part of the report, so a server's
        # text can hold the words too; another letter case is no match.
        env = dict(self.velk.env, PATH=SYSTEM_PATH)
        archive = f"{self.server.url}/api/v8/core/exercises/2001/download"
        for text, restarts in (("failed to create file here", False), ("Failed to create file here", True)):
            with self.subTest(text):
                self.server.add_fault({"path": "/api/v8/core/exercises/2001/download", "status": 500,
                                       "body": f'{{"error": "{text}"}}'})
                report = (f"{RED}\nFailed to download exercise: 'exam01-01_final'\n    with message: 'HTTP error 500 "
                          f"Internal Server Error for {archive}: {text}. Obsolete client: false'{RESET}\n")
                launch = f"{RED}launch failure: No such file or directory (os error 2){RESET}\n"
                self.assertEqual(self.run_velk(["download", "--course", "python-exam"], env=env),
                                 (1, STARTING + report + launch if restarts else report,
                                  "Downloaded 0 out of 1 exercises (1 failed)\n"))
                self.assertFalse(os.path.exists(self.temp_txt()))


if __name__ == "__main__":
    main()
