"""login, organization, update and logout of the built velk against the fake course
server: the password typed on a terminal without echo, a refused password,
the organisation typed or picked from the menus, the course offer of the
interactive login, and the stored login's removal.

Usage: login_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import os

from fake_server import GREEN, RED, RESET, ServerTest, main

LISTING = ("Available Organizations:\r\n\r\nVelk Demo University Slug: velk-demo\r\n----------\r\n"
           "Other Organisation Slug: other-org\r\n\r\nChoose organization by writing its slug: ")
TERMINAL_GATE = "No Auto-Updates\r\n"  # the update gate's notice on a terminal
DOWN = "\x1b[B"


class LoginAgainstServer(ServerTest):
    logged_in = False

    def credentials_exist(self):
        return os.path.exists(os.path.join(self.velk.settings_dir, "credentials.json"))

    def test_wrong_password_is_refused_and_nothing_stored(self):
        code, out = self.velk.on_terminal(["login", "--non-interactive"],
                                          [("username: ", "student\n"), ("Password: ", "wrong\n")])
        self.assertEqual(code, 1)
        self.assertEqual(out, TERMINAL_GATE + "Email / username: student\r\nPassword: \r\n"
                              f"{RED}Wrong username or password{RESET}\r\n")
        self.assertFalse(self.credentials_exist())

    def test_login_typed_slug_then_organization_and_logout(self):
        # The password has spaces around it and is never shown.
        code, out = self.velk.on_terminal(
            ["login", "--non-interactive"],
            [("username: ", " student \n"), ("Password: ", "  password \n"), ("slug: ", " velk-demo \n")])
        self.assertEqual(code, 0, out)
        self.assertEqual(out, TERMINAL_GATE + "Email / username:  student \r\nPassword: \r\n"
                              f"{GREEN}Logged in successfully!{RESET}\r\n{LISTING} velk-demo \r\n"
                              f"{GREEN}Logged in{RESET}\r\n")
        self.assertNotIn("password", out.replace("Password", ""))
        self.assertTrue(self.credentials_exist())
        self.assertIn('organization = "velk-demo"', self.velk.settings())

        # Nothing downloaded yet: the update has nothing to change.
        code, out, _ = self.run_velk(["update"])
        projects = self.velk.projects
        self.assertEqual((code, out), (0, f"{GREEN}\nExercises updated succesfully to {projects}{RESET}\n"))

        code, out, _ = self.run_velk(["organization", "--non-interactive"], "other-org\n")
        self.assertEqual(code, 0, out)
        self.assertEqual(out, LISTING.replace("\r\n", "\n") +
                         f"{GREEN}Selected Other Organisation as organization.{RESET}\n")
        self.assertIn('organization = "other-org"', self.velk.settings())

        code, out, _ = self.run_velk(["organization", "--non-interactive"], "Other-Org\n")
        self.assertEqual(code, 1)
        self.assertTrue(out.endswith(f"{RED}No such organization for the given slug: Other-Org{RESET}\n"), out)

        code, out, _ = self.run_velk(["logout"])
        self.assertEqual((code, out), (0, f"{GREEN}Logged out successfully.{RESET}\n"))
        self.assertFalse(self.credentials_exist())
        self.assertIn('organization = "other-org"', self.velk.settings())

    def test_download_brings_the_open_exercises_into_the_projects_directory(self):
        self.velk.login()
        projects = self.velk.projects

        code, out, _ = self.run_velk(["download", "--course", "Python-intro"])
        self.assertEqual((code, out), (1, f"{RED}Could not find course with that name{RESET}\n"))

        code, out, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, out), (0, f"{GREEN}\nExercises downloaded successfully to {projects}{RESET}\n"))
        course = os.path.join(projects, "python-intro")
        self.assertTrue(os.path.isdir(os.path.join(course, "part00-01_welcome")))
        self.assertFalse(os.path.exists(os.path.join(course, "part01-03_locked")))
        self.assertFalse(os.path.exists(os.path.join(course, "part01-04_disabled")))

        # Unchanged checksums: nothing to fetch, the same text.
        code, again, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, again), (0, out))

    def test_menus_pick_an_organization_and_the_course_offer_can_be_declined(self):
        # The pinned organisation and "View all" first; the full list then
        # filtered by typing. Declining the offer fails the command, but the
        # login and the organisation are kept.
        code, out = self.velk.on_terminal(
            ["login"],
            [("username: ", "ada\n"), ("Password: ", "analytical\n"),
             ("organization:", DOWN), (">> View", "\r"),
             ("organization:", "Other"), ("Other Organisation", "\r"),
             ("course:", "\r")])
        self.assertEqual(code, 1, out)
        self.assertIn(">> Velk Demo University\x1b[3;4H\x1b[0mView\x1b[3;9Hall\x1b[3;13Horganizations", out)
        self.assertIn(">> Don't download anything\x1b[3;4H\x1b[0mA\x1b[3;6HCourse\x1b[3;13HElsewhere", out)
        self.assertTrue(out.endswith(f"{RED}No course downloaded.{RESET}\r\n"), out)
        self.assertNotIn("Logged in\x1b", out)
        self.assertTrue(self.credentials_exist())
        self.assertIn('organization = "other-org"', self.velk.settings())

        # The organization command's menu: Enter takes the highlighted first entry.
        code, out = self.velk.on_terminal(["organization"], [("organization:", "\r")])
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(f"{GREEN}Selected Velk Demo University as organization.{RESET}\r\n"), out)
        self.assertIn('organization = "velk-demo"', self.velk.settings())

    def test_interactive_login_downloads_the_offered_course(self):
        # Titles sorted case-insensitively under the decline entry; typing
        # "Exam" leaves one.
        code, out = self.velk.on_terminal(
            ["login"],
            [("username: ", "student\n"), ("Password: ", "password\n"),
             ("organization:", "\r"), ("course:", "Exam"), ("Python Exam\x1b[0m", "\r")])
        self.assertEqual(code, 0, out)
        self.assertIn("Don't download anything\x1b[3;4H\x1b[0mIntroduction\x1b[3;17Hto\x1b[3;20HPython"
                      "\x1b[4;4HPython\x1b[4;11HExam", out)
        self.assertTrue(out.endswith(
            f"{GREEN}Exercises downloaded successfully to {self.velk.projects}{RESET}\r\n"
            f"{GREEN}Logged in{RESET}\r\n"), out)
        self.assertEqual(sorted(os.listdir(os.path.join(self.velk.projects, "python-exam"))),
                         ["course_config.toml", "exam01-01_final"])
        self.assertTrue(os.path.isfile(os.path.join(self.velk.projects, "python-exam", "exam01-01_final",
                                                    "src", "double.py")))
        self.assertFalse(os.path.exists(os.path.join(self.velk.projects, "python-intro")))


if __name__ == "__main__":
    main()
