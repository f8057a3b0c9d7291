"""submit and paste of the built velk against the fake course server: a
submission that passes, one that fails with its test cases, one whose result
is hidden, a paste, and the failures of the request and of the wait.

Usage: submit_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import re
import zipfile

from fake_server import GREEN, RED, RESET, ServerTest, check_golden, main

HELLO_SOLUTION = 'def greet(name):\n    return f"Hello, {name}!"\n'


class SubmitAgainstServer(ServerTest):
    def setUp(self):
        super().setUp()
        for course in ("python-intro", "python-exam"):
            code, out, _ = self.run_velk(["download", "--course", course])
            self.assertEqual(code, 0, out)

    def exercise(self, course, name):
        return os.path.join(self.velk.projects, course, name)

    def posted(self):
        return self.server.submissions()

    def posted_files(self, submission_id):
        with zipfile.ZipFile(os.path.join(self.submission_dir, f"{submission_id}.zip")) as archive:
            return {name: archive.read(name).decode() for name in archive.namelist() if not name.endswith("/")}

    def test_a_passing_submission_awards_its_points(self):
        hello = self.exercise("python-intro", "part01-01_hello")
        with open(os.path.join(hello, "src", "hello.py"), "w") as f:
            f.write(HELLO_SOLUTION)
        url = self.server.url
        self.assertEqual(self.run_velk(["submit"], cwd=hello), (
            0, f"\n\n{GREEN}All tests passed on server!{RESET}\nPoints permanently awarded: [1.1, 1.2]\n"
               f"Model solution: {url}/exercises/1002/solution\n",
            f"You can view your submission at: {url}/submissions/1001\nSubmission finished processing!\n"))
        [posted] = self.posted()
        self.assertEqual((posted["id"], posted["exercise_id"], posted["paste"], posted["locale"]),
                         (1001, 1002, False, "fin"))
        self.assertEqual(posted["polls"], 4)  # followed to the finished step
        files = self.posted_files(1001)
        self.assertEqual(files["part01-01_hello/src/hello.py"], HELLO_SOLUTION)

        # The points now show in the listing.
        code, out, _ = self.run_velk(["exercises", "python-intro"])
        self.assertIn("  Completed: part01-01_hello\n", out)

    def test_a_failing_submission_prints_its_test_cases(self):
        sum_dir = self.exercise("python-intro", "part01-02_sum")
        code, out, err = self.run_velk(["submit", sum_dir])
        self.assertEqual((code, err), (0, f"You can view your submission at: {self.server.url}/submissions/1001\n"
                                          "Submission finished processing!\n"))
        check_golden(self, "server_submit_failed.stdout", out)

    def test_a_hidden_result_counts_as_passed_without_points(self):
        self.assertEqual(self.run_velk(["submit", self.exercise("python-exam", "exam01-01_final")]), (
            0, f"\n\n{GREEN}All tests passed on server!{RESET}\nNo new points awarded.\n",
            f"You can view your submission at: {self.server.url}/submissions/1001\n"
            "Submission status hidden, stopping waiting.\n"))

    def test_a_paste_sends_the_typed_message_and_shows_the_address(self):
        sum_dir = self.exercise("python-intro", "part01-02_sum")
        code, out, err = self.run_velk(["paste", sum_dir], "please look  \n")
        self.assertEqual((code, out), (0, "Write a paste message, enter sends it:\n\n"))
        self.assertRegex(err, f"^Paste finished, running at {re.escape(self.server.url)}/paste/[0-9a-f]+\n$")
        [posted] = self.posted()
        self.assertEqual((posted["exercise_id"], posted["paste"], posted["message_for_paste"], posted["locale"]),
                         (1003, True, "please look  \n", "eng"))
        self.assertIn("part01-02_sum/src/sum_list.py", self.posted_files(posted["id"]))

    def test_two_names_that_come_to_one_entry_name_are_both_named(self):
        # Bytes that are not UTF-8 become U+FFFD in the entry name: both
        # files would be "part01-01_hello/src/a\ufffd.py".
        src = os.path.join(self.velk.projects, "python-intro", "part01-01_hello", "src")
        for name in (b"a\xfe.py", b"a\xff.py"):
            with open(os.path.join(os.fsencode(src), name), "w") as f:
                f.write("pass\n")
        code, out, err = self.run_velk(["submit", os.path.dirname(src)])
        self.assertEqual((code, err), (1, "Compressing submission...\n"))
        self.assertEqual(out, f"\n\n{RED}Error during submission: invalid Zip archive: Duplicate filename "
                              f'"part01-01_hello/src/a\ufffd.py" of "{src}/a\\xfe.py" and "{src}/a\\xff.py"{RESET}\n')
        self.assertEqual(self.posted(), [])

    def test_failures_of_the_request_and_of_the_wait(self):
        url = self.server.url
        exam = self.exercise("python-exam", "exam01-01_final")
        unrecorded = os.path.join(self.velk.projects, "python-exam", "not-recorded")
        os.mkdir(unrecorded)
        post = {"path": "/api/v8/core/exercises/2001/submissions", "method": "POST", "status": 500,
                "body": '{"error": "sandbox full"}'}
        cases = [
            # (name, fault, args, stdin, exit code, stdout, stderr)
            ("submission refused", post, ["submit", exam], "", 1,
             f"\n\n{RED}Error during submission: HTTP error 500 Internal Server Error for {url}/api/v8/core/"
             f"exercises/2001/submissions: sandbox full. Obsolete client: false{RESET}\n",
             "Compressed submission. Posting submission...\n"),
            ("status refused", {"path": "/api/v8/core/submissions/*", "status": 502, "body": '{"error": "gateway"}'},
             ["submit", exam], "", 1,
             "\n\nFailed while waiting for server to process submission.\n You can still check your submission "
             f"manually here: {url}/submissions/1001.\nError message: HttpError {{\n"
             f'    url: "{url}/api/v8/core/submissions/1001",\n    status: 502,\n    error: "gateway",\n'
             "    obsolete_client: false,\n}\n",
             f"You can view your submission at: {url}/submissions/1001\nWaiting for submission\n"),
            ("paste refused", post, ["paste", exam], "\n", 1,
             "Write a paste message, enter sends it:\n\n"
             f"{RED}Error: Status 500 Internal Server Error, message: sandbox full {RESET}\n",
             "Compressed paste submission. Posting paste submission...\n"),
            ("not an exercise", None, ["submit", self.velk.run_dir], "", 1,
             f"{RED}Error finding exercise: Invalid exercise path given{RESET}\n", ""),
            ("not recorded", None, ["submit", unrecorded], "", 1,
             f"\n\n{RED}Error during submission: Exercise in project-config not found{RESET}\n", ""),
        ]
        for name, fault, args, stdin, code, out, err in cases:
            with self.subTest(name):
                if fault:
                    self.server.add_fault(fault)
                self.assertEqual(self.run_velk(args, stdin), (code, out, err))
        # Refused posts leave no submission: the only one is the wait's.
        self.assertEqual([s["id"] for s in self.posted()], [1001])


if __name__ == "__main__":
    main()
