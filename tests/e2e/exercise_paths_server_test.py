"""The exercise path argument of test, submit and paste of the built velk,
against the fake course server: the forms a shell or a user writes for the
same directory (a trailing "/", "//", a "." between) name that exercise, and
paths that name no recorded exercise are still refused.

Usage: exercise_paths_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import re
import zipfile

from fake_server import RED, RESET, ServerTest, check_golden, main

HELLO_ID = 1002


class ExercisePathForms(ServerTest):
    def setUp(self):
        super().setUp()
        code, out, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0, out)
        self.course = os.path.join(self.velk.projects, "python-intro")

    def posted_names(self, submission_id):
        with zipfile.ZipFile(os.path.join(self.submission_dir, f"{submission_id}.zip")) as archive:
            return archive.namelist()

    def check_posted(self, paste):
        """The newest submission is one more of the exercise, pasted or not."""
        *_, posted = self.server.submissions()
        self.assertEqual((posted["exercise_id"], posted["paste"]), (HELLO_ID, paste))
        self.assertIn("part01-01_hello/src/hello.py", self.posted_names(posted["id"]))

    def test_each_form_of_an_exercise_path_names_the_exercise(self):
        forms = [
            ("trailing /", self.course + "/part01-01_hello/"),
            ("trailing //", self.course + "/part01-01_hello//"),
            ("/./ between", self.course + "/./part01-01_hello"),
            ("// between", self.course + "//part01-01_hello"),
            ("relative with trailing /", "python-intro/part01-01_hello/"),
        ]
        for name, path in forms:
            with self.subTest(name):
                code, out, err = self.run_velk(["test", path], cwd=self.velk.projects)
                self.assertEqual((code, err), (0, ""))
                check_golden(self, "server_test_failed.stdout", out)

                code, out, err = self.run_velk(["submit", path], cwd=self.velk.projects)
                self.assertEqual(code, 0, out + err)
                self.assertIn("Submission finished processing!\n", err)
                self.check_posted(paste=False)

                code, out, err = self.run_velk(["paste", path], "see\n", cwd=self.velk.projects)
                self.assertEqual((code, out), (0, "Write a paste message, enter sends it:\n\n"))
                self.assertRegex(err, f"^Paste finished, running at {re.escape(self.server.url)}/paste/")
                self.check_posted(paste=True)
        self.assertEqual(len(self.server.submissions()), 2 * len(forms))

    def test_paths_that_name_no_recorded_exercise_are_refused(self):
        unrecorded = os.path.join(self.velk.run_dir, "course", "ex")
        os.makedirs(unrecorded)
        invalid = f"{RED}Error finding exercise: Invalid exercise path given{RESET}\n"
        nameless = f"{RED}Error finding exercise: could not get exercise name{RESET}\n"
        cases = [
            # (name, path, stdout of every command)
            ("the course directory", self.course + "/", invalid),
            ("up from the exercise", self.course + "/part01-01_hello/..", invalid),
            ("unrecorded with trailing /", unrecorded + "/", invalid),
            ("the root", "/", nameless),
            ("one component", "part01-01_hello/", nameless),
        ]
        for name, path, out in cases:
            for command in ("test", "submit", "paste"):
                with self.subTest(name, command=command):
                    self.assertEqual(self.run_velk([command, path], cwd=self.velk.run_dir), (1, out, ""))
        self.assertEqual(self.server.submissions(), [])


if __name__ == "__main__":
    main()
