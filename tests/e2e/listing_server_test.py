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

    def test_a_root_address_in_another_spelling_is_the_same_server(self):
        # Every request goes to the root's address written the normal way;
        # the token must still count as the course server's own.
        for spelling in ("127%2e1", "127.1", "0x7f.0.0.1"):
            with self.subTest(spelling):
                env = dict(self.velk.env, VELKIT_VELK_ROOT_URL=self.server.url.replace("127.0.0.1", spelling))
                self.assertEqual(self.velk.run(["courses"], env=env)[:2], (0, "\npython-exam\npython-intro\n"))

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


class ListingOfEditedCourses(ServerTest):
    changes_scenario = True

    def edit_scenario(self, scenario):
        def exercise(exercise_id, name, **fields):
            return {"id": exercise_id, "name": name, "directory": "exercises/part00-01_welcome", **fields}
        scenario["courses"] += [
            {"id": 103, "organization": "velk-demo", "name": "closed-course", "title": "Closed Course",
             "exercises": [exercise(5001, "locked_one", locked=True, deadline="2030-01-01"),
                           exercise(5002, "disabled_one", disabled=True)]},
            {"id": 104, "organization": "velk-demo", "name": "extras", "exercises": [
                exercise(5104, "d_all_awarded", points=["y", "z"], awarded_points=["y", "z"], deadline="D1"),
                exercise(5103, "c_locked", locked=True, deadline="D2", soft_deadline="S2"),
                exercise(5102, "b_none_awarded", points=["x"], deadline="D1"),
                exercise(5101, "a_without_points")]},
        ]

    def test_listings_skip_closed_exercises_and_count_no_points_as_completed(self):
        self.assertEqual(self.run_velk(["courses"]),
                         (0, "\nclosed-course\nextras\npython-exam\npython-intro\n", ""))
        self.assertEqual(self.run_velk(["exercises", "extras"]), (
            0, "\nCourse name: extras\nDeadline: none\nSoft deadline: none\n  Completed: a_without_points\n"
               "Deadline: D1\n  Not completed: b_none_awarded\n  Completed: d_all_awarded\n", ""))
        self.assertEqual(self.run_velk(["exercises", "closed-course"]), (0, "\nCourse name: closed-course\n", ""))

    def test_a_course_without_open_exercises_is_not_downloaded(self):
        # The course lookup keeps no title: the name stands in the message.
        self.server.clear_requests()
        self.assertEqual(self.run_velk(["download", "--course", "closed-course"]),
                         (1, f"{RED}No valid exercises found for course 'closed-course'{RESET}\n", ""))
        self.assertEqual([r["path"] for r in self.server.requests()],
                         ["/api/v8/core/org/velk%2Ddemo/courses", "/api/v8/courses/103/exercises"])
        self.assertFalse(os.path.exists(os.path.join(self.velk.projects, "closed-course")))


if __name__ == "__main__":
    main()
