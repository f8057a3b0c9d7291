"""A C# exercise through the built velk against the fake course server, with
the real dotnet and the runner that velk carries: downloaded, tested as it
comes (the runner unpacked into the cache on first use), tested again with
a wrong and with an uncompilable solution (the cached runner reused), and
submitted.

Usage: csharp_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR

Exits with 77 (skipped) when dotnet is not installed or velk was built
without a C# runner (VELK_CARRIES_CSHARP_RUNNER=0 from the build).
"""

import os
import sys
import zipfile

from csharp_course import COURSE, DOTNET_ENV, EXERCISE, EXERCISE_ID, FIXTURE, add_csharp_course
from fake_server import GREEN, RED, RESET, ServerTest, main, read, write
from required_programs import all_tools_required, require_programs_for_script


class CSharpAgainstServer(ServerTest):
    changes_scenario = True

    def edit_scenario(self, scenario):
        add_csharp_course(self.scenario, scenario)

    def setUp(self):
        super().setUp()
        self.velk.env.update(DOTNET_ENV)
        os.makedirs(self.velk.env["HOME"], exist_ok=True)
        code, out, err = self.run_velk(["download", "--course", COURSE])
        self.assertEqual(code, 0, out + err)
        self.exercise = os.path.join(self.velk.projects, COURSE, EXERCISE)
        self.runner_dir = os.path.join(self.velk.env["HOME"], ".local", "share", "velk",
                                       "velk-csharp-runner")

    def run_velk(self, args, stdin="", cwd=None, env=None, timeout=None):
        # A cold build of the exercise on a busy machine takes its time.
        return super().run_velk(args, stdin, cwd, env, timeout=timeout or 600)

    def solve(self, multiply):
        """The fixture's solution with the body of Multiply replaced."""
        source = os.path.join("src", "Arith", "Arith.cs")
        write(os.path.join(self.exercise, source),
              read(os.path.join(FIXTURE, source)).replace("return a * b;", multiply))

    def test_the_tests_pass_fail_and_fail_to_build_with_the_runner_unpacked_once(self):
        self.assertFalse(os.path.exists(self.runner_dir))
        code, out, err = self.run_velk(["test", self.exercise])
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("\nTesting: arith\n\n", out)
        self.assertIn(f"{GREEN}Test results: 5/5 tests passed{RESET}\n"
                      f"{GREEN}All tests passed! Submit to server with 'velk submit'{RESET}\n", out)
        self.assertTrue(read(os.path.join(self.runner_dir, "VERSION")).startswith("2.0+"))
        entry = os.stat(os.path.join(self.runner_dir, "Skelvo.CSharp.Bootstrap.dll"))

        self.solve("return a + b;")
        code, out, err = self.run_velk(["test", self.exercise])
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn(f"{RED}Failed 'ArithTests.CalculatorTests.Multiplies(a: 2, b: 3, product: 6)'{RESET}\n"
                      "\tAssert.Equal() Failure: Values differ\nExpected: 6\nActual:   5\n", out)
        self.assertIn("Test results: 3/5 tests passed\n", out)

        self.solve("return a + b")
        code, out, err = self.run_velk(["test", self.exercise])
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("error CS1002: ; expected", out)
        self.assertIn(f"{RED}Compilation failed, unable to run the tests.", out)

        # The runner in the cache was current for the later runs: never unpacked again.
        again = os.stat(os.path.join(self.runner_dir, "Skelvo.CSharp.Bootstrap.dll"))
        self.assertEqual((again.st_ino, again.st_mtime_ns), (entry.st_ino, entry.st_mtime_ns))

    def test_a_submission_sends_the_students_files(self):
        code, out, err = self.run_velk(["submit", self.exercise])
        self.assertEqual(code, 0, out + err)
        self.assertIn(f"{GREEN}All tests passed on server!{RESET}\n"
                      "Points permanently awarded: [1, 1.1, 1.2, 2.1, 2.2]\n", out)
        [posted] = self.server.submissions()
        self.assertEqual(posted["exercise_id"], EXERCISE_ID)
        with zipfile.ZipFile(os.path.join(self.submission_dir, f"{posted['id']}.zip")) as archive:
            names = archive.namelist()
        self.assertIn("arith/src/Arith/Arith.cs", names)
        self.assertFalse([n for n in names if "/bin/" in n or "/obj/" in n], names)


if __name__ == "__main__":
    require_programs_for_script(["dotnet"])
    if os.environ.get("VELK_CARRIES_CSHARP_RUNNER") == "0":
        # A build finds the SDK that comes with dotnet and carries the runner it builds.
        if all_tools_required():
            print("FAIL: this velk was built without a C# test runner", file=sys.stderr)
            sys.exit(1)
        print("SKIP: this velk was built without a C# test runner")
        sys.exit(77)
    main()
