"""courses and exercises of the built velk against the fake course server: the
sorted names, the deadline headers and completion states, the course menu,
and the errors of the server and of the lookup.

Usage: listing_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import json
import os

from fake_server import RED, RESET, ServerTest, check_golden, main


class ListingAgainstServer(ServerTest):
    def test_courses_of_each_organization_sorted_by_name(self):
        self.assertEqual(self.run_velk(["courses"]), (0, "\npython-exam\npython-intro\n", ""))
        code, _, _ = self.run_velk(["organization", "--non-interactive"], "other-org\n")
        self.assertEqual(code, 0)
        self.assertEqual(self.run_velk(["courses"]), (0, "\nother-course\n", ""))

    def test_exercises_with_deadline_headers_and_completion_states(self):
        # Locked and disabled exercises are left out and change no header;
        # awarded points give Completed (all) and Attempted (some).
        code, out, err = self.run_velk(["exercises", "python-intro"])
        self.assertEqual((code, err), (0, ""))
        check_golden(self, "server_exercises_python_intro.stdout", out)
        self.assertEqual(self.run_velk(["exercises", "python-exam"]),
                         (0, "\nCourse name: python-exam\nDeadline: none\nSoft deadline: none\n"
                             "  Not completed: exam01-01_final\n", ""))

    def test_exercises_course_from_the_menu(self):
        # Titles, not names, in the menu; the listing names the course.
        code, out = self.velk.on_terminal(["exercises"], [("course:", "exam\r")])
        self.assertEqual(code, 0, out)
        self.assertIn("Fetching courses...\r\n", out)
        self.assertIn(">> Introduction to Python\x1b[3;4H\x1b[0mPython\x1b[3;11HExam", out)
        self.assertTrue(out.endswith("\r\nCourse name: python-exam\r\nDeadline: none\r\nSoft deadline: none\r\n"
                                     "  Not completed: exam01-01_final\r\n"), out)

    def test_lookup_and_server_errors(self):
        url = self.server.url
        courses = f"{url}/api/v8/core/org/velk%2Ddemo/courses"
        cases = [
            # (name, fault, args, error line)
            ("case differs", None, ["exercises", "Python-intro"],
             "Could not find a course with name 'Python-intro'"),
            ("spaces count", None, ["exercises", " python-intro"],
             "Could not find a course with name ' python-intro'"),
            ("courses refused", {"path": "/api/v8/core/org/*/courses", "status": 500}, ["courses"],
             f"Unexpected error: 'HTTP error 500 Internal Server Error for {courses}: injected fault. "
             "Obsolete client: false'."),
            ("courses not JSON", {"path": "/api/v8/core/org/*/courses", "malformed": True}, ["courses"],
             f"Unexpected error: 'Failed to deserialize response from {courses} as JSON'."),
            ("exercises cut short", {"path": "/api/v8/courses/101/exercises", "truncate_after": 10},
             ["exercises", "python-intro"], "Unexpected error: 'Failed to read response'."),
            ("exercises refused",
             {"path": "/api/v8/courses/101/exercises", "status": 503, "body": "down", "content_type": "text/plain"},
             ["exercises", "python-intro"],
             f"Unexpected error: 'HTTP error 503 Service Unavailable for {url}/api/v8/courses/101/exercises: "
             "503 Service Unavailable. Obsolete client: false'."),
        ]
        for name, fault, args, error in cases:
            with self.subTest(name):
                if fault:
                    self.server.add_fault(fault)
                self.assertEqual(self.run_velk(args), (1, f"{RED}{error}{RESET}\n", ""))

    def test_a_token_the_server_no_longer_knows(self):
        path = os.path.join(self.velk.settings_dir, "credentials.json")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace(json.loads(text)["access_token"], "revoked"))
        self.assertEqual(self.run_velk(["courses"]), (
            1, f"{RED}Unexpected error: 'HTTP error 401 Unauthorized for {self.server.url}"
               f"/api/v8/core/org/velk%2Ddemo/courses: The access token is invalid. Obsolete client: false'."
               f"{RESET}\n", ""))


if __name__ == "__main__":
    main()
