"""Text from the server with control characters in it, through the built velk
against the fake course server: course, organisation and exercise names,
deadlines, error bodies and submission results reach the terminal with every
control character shown as U+FFFD, and a name holding one never becomes a
directory.

Usage: terminal_text_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os
import re

from fake_server import GREEN, RED, RESET, ServerTest, main

R = "\ufffd"
EVIL_COURSE = "evil\x1b[2J-course\x07"
EVIL_ORGANIZATION = "Evil\x1b]0;owned\x07 Org"
# Escape and bell, and the C1 controls (CSI among them), that the terminal would act on.
RAW_CONTROL = re.compile("[\x1b\x07\x80-\x9f]")


def welcome(exercise_id, name, **fields):
    return {"id": exercise_id, "name": name, "directory": "exercises/part00-01_welcome", **fields}


class TerminalTextFromServer(ServerTest):
    changes_scenario = True

    def edit_scenario(self, scenario):
        scenario["organizations"].append({"name": EVIL_ORGANIZATION, "slug": "evil", "information": "",
                                          "logo_path": "", "pinned": False})
        scenario["courses"] += [
            {"id": 105, "organization": "velk-demo", "name": EVIL_COURSE, "title": "Evil\x1b[5m title",
             "exercises": [welcome(5201, "ex\x1b[31m_red", deadline="soon\x07")]},
            {"id": 106, "organization": "velk-demo", "name": "mixed-course",
             "exercises": [welcome(5301, "plain_exercise"), welcome(5302, "bad\x1b[2J\x9b1m")]},
        ]
        [sum_exercise] = [e for e in scenario["courses"][0]["exercises"] if e["name"] == "part01-02_sum"]
        result = sum_exercise["assessment"][-1]
        result["points"] = ["2.1\x1b[0m"]
        result["error"] = "sandbox said \x1b[31mno\x07"
        result["test_cases"][1]["name"] = "TestSumList: test\x1b[8m_hidden"
        result["test_cases"][1]["message"] = "0 != 6\x07\nsecond\x1b[2K line"

    def assert_terminal_safe(self, *texts):
        for text in texts:
            for own in (GREEN, RED, RESET):
                text = text.replace(own, "")
            self.assertIsNone(RAW_CONTROL.search(text), repr(text))

    def test_listings(self):
        code, out, err = self.run_velk(["courses"])
        self.assertEqual((code, err), (0, ""))
        self.assertIn(f"\nevil{R}[2J-course{R}\n", out)

        code, out, err = self.run_velk(["exercises", EVIL_COURSE])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f"\nCourse name: evil{R}[2J-course{R}\nDeadline: soon{R}\nSoft deadline: none\n"
                              f"  Completed: ex{R}[31m_red\n")

        code, out, err = self.run_velk(["organization", "--non-interactive"], "evil\n")
        self.assertEqual((code, err), (0, ""))
        self.assertIn(f"\nEvil{R}]0;owned{R} Org Slug: evil\n", out)
        self.assertTrue(out.endswith(f"{GREEN}Selected Evil{R}]0;owned{R} Org as organization.{RESET}\n"), out)

    def test_names_with_control_characters_never_become_directories(self):
        code, out, err = self.run_velk(["download", "--course", "mixed-course"])
        self.assertEqual(code, 1, out)
        self.assert_terminal_safe(out, err)
        self.assertIn(f"Failed to download exercise: 'bad{R}[2J{R}1m'\n    with message: 'Invalid exercise name "
                      f"\"bad\\u{{1b}}[2J{R}1m\": it must be a single directory name", out)
        self.assertTrue(os.path.isdir(os.path.join(self.velk.projects, "mixed-course", "plain_exercise")))

        code, out, err = self.run_velk(["download", "--course", EVIL_COURSE])
        self.assertEqual(code, 1, out)
        self.assert_terminal_safe(out, err)
        self.assertIn(f"Failed to download exercise: 'ex{R}[31m_red'\n    with message: 'Invalid course name "
                      f"\"evil\\u{{1b}}[2J-course\\u{{7}}\"", out)

        for _, dirs, files in os.walk(self.velk.work):
            for name in dirs + files:
                self.assertIsNone(re.search("[\x00-\x1f\x7f-\x9f]", name), repr(name))

    def test_error_bodies(self):
        url = self.server.url
        self.server.add_fault({"path": "/api/v8/core/org/*/courses", "status": 500,
                               "body": '{"error": "bad\\u001b[2Jthing\\u0007"}'})
        self.assertEqual(self.run_velk(["courses"]), (
            1, f"{RED}Unexpected error: 'HTTP error 500 Internal Server Error for {url}/api/v8/core/org/"
               f"velk%2Ddemo/courses: bad{R}[2Jthing{R}. Obsolete client: false'.{RESET}\n", ""))

    def test_submission_results_and_paste_errors(self):
        code, out, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0, out)
        sum_dir = os.path.join(self.velk.projects, "python-intro", "part01-02_sum")
        code, out, err = self.run_velk(["submit", sum_dir])
        self.assertEqual(code, 0, out)
        self.assert_terminal_safe(out, err)
        self.assertEqual(out, (
            f"\n\nPoints permanently awarded: [2.1{R}[0m]\n{RED}Error: sandbox said {R}[31mno{R}{RESET}\n"
            f"{RED}Failed: TestSumList: test{R}[8m_hidden{RESET}\n        0 != 6{R}\n        second{R}[2K line\n\n"
            "\nTest results: 1/2 tests passed\n"
            "  50%[████████████████████████████████░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░]\n"))

        self.server.add_fault({"path": "/api/v8/core/exercises/1003/submissions", "method": "POST",
                               "status": 500, "body": '{"error": "full\\u001b[2J\\u009b"}'})
        code, out, err = self.run_velk(["paste", sum_dir], "\n")
        self.assertEqual((code, out), (1, "Write a paste message, enter sends it:\n\n"
                                          f"{RED}Error: Status 500 Internal Server Error, message: "
                                          f"full{R}[2J{R} {RESET}\n"))


if __name__ == "__main__":
    main()
