"""test of the built velk on a recorded exercise of every kind that runs
here besides Python (tested on downloaded exercises in
download_server_test.py): Ant, make, R and no-tests, passing and failing, and
an Ant run without the Ant launcher.

Usage: kinds_test.py VELK FIXTURES_DIR JUNIT_RUNNER_JAR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fake_server import GATE, RED, RESET, VelkEnv, check_golden, write
from required_programs import missing_programs, require_programs

VELK = FIXTURES = RUNNER_JAR = None
COURSE = "kinds"

WRONG_CALC = """package calc;

public class Calc {
    public static int add(int a, int b) {
        return a + b;
    }

    public static int subtract(int a, int b) {
        return a + b;
    }
}
"""

# (exercise name, fixture directories copied in this order, files written
# over them, programs the run needs, how velk is asked: "inside" runs
# `velk test` in the exercise directory, "path" gives its absolute path,
# "relative" gives course/exercise from the projects directory)
KINDS = [
    ("ant-passing", ["ant/calc"], {}, ["java", "ant"], "inside"),
    ("ant-failing", ["ant/calc"], {"src/calc/Calc.java": WRONG_CALC}, ["java", "ant"], "path"),
    ("make-passing", ["make/runner", "make/exercises/passing"], {}, ["make", "valgrind", "cc"], "relative"),
    ("make-failing", ["make/runner", "make/exercises/failing"], {}, ["make", "valgrind", "cc"], "path"),
    ("r-passing", ["r/exercises/passing"], {}, ["Rscript", "R"], "inside"),
    ("r-failing", ["r/exercises/failing"], {}, ["Rscript", "R"], "path"),
    ("no-tests", [], {".velkproject.yml": "no-tests:\n  points: [n1, n2]\n"}, [], "relative"),
]
# Every test passes, but valgrind finds a leak: its log holds process ids and
# addresses, so its output is checked piece by piece rather than as a whole.
LEAKING = ("make-leaking", ["make/runner", "make/exercises/leaking"], {}, ["make", "valgrind", "cc"],
           "path")


class KindsOnTheCommandLine(unittest.TestCase):
    """One course recorded in the projects directory with an exercise of each
    case, the way a download leaves it."""

    @classmethod
    def setUpClass(cls):
        cls.r_lib = None
        if not missing_programs(["R"]):
            # Our own runner package stands in for the course's R runner.
            cls.r_lib = tempfile.mkdtemp()
            installed = subprocess.run(
                ["R", "CMD", "INSTALL", "--no-docs", "--no-html", "--no-multiarch", "-l", cls.r_lib,
                 os.path.join(FIXTURES, "r", "velkRtestrunner")],
                capture_output=True, text=True, timeout=300)
            if installed.returncode != 0:
                raise AssertionError(f"the R runner package did not install: {installed.stderr}")

    @classmethod
    def tearDownClass(cls):
        if cls.r_lib:
            shutil.rmtree(cls.r_lib)

    def setUp(self):
        self.velk = VelkEnv(VELK, "http://127.0.0.1:1/")
        self.addCleanup(self.velk.remove)
        if self.r_lib:
            self.velk.env["R_LIBS"] = self.r_lib
        self.course = os.path.join(self.velk.projects, COURSE)
        records = [f'course = "{COURSE}"\n']
        for number, (name, fixtures, files, _, _) in enumerate(KINDS + [LEAKING], start=1):
            exercise = os.path.join(self.course, name)
            os.makedirs(exercise)
            for fixture in fixtures:
                shutil.copytree(os.path.join(FIXTURES, fixture), exercise, dirs_exist_ok=True)
            for path, text in files.items():
                write(os.path.join(exercise, path), text)
            if name.startswith("ant-"):
                # Ant exercises come with their libraries, the runner among them.
                runner = os.path.join(exercise, "lib", "testrunner")
                os.makedirs(runner)
                shutil.copy(RUNNER_JAR, runner)
            records.append(f'[exercises.{name}]\nid = {number}\nchecksum = "c{number}"\n')
        write(os.path.join(self.course, "course_config.toml"), "\n".join(records))

    def run_test_command(self, name, how):
        exercise = os.path.join(self.course, name)
        args, cwd = {
            "inside": (["test"], exercise),
            "path": (["test", exercise], self.velk.run_dir),
            "relative": (["test", f"{COURSE}/{name}"], self.velk.projects),
        }[how]
        return self.velk.run(args, cwd=cwd)

    def test_each_kind_prints_its_result_lines(self):
        for name, _, _, programs, how in KINDS:
            with self.subTest(name):
                require_programs(self, programs)
                code, out, err = self.run_test_command(name, how)
                self.assertEqual((code, err), (0, GATE), out)
                check_golden(self, f"kinds_{name}.stdout", out)

    def test_a_leak_found_by_valgrind_is_shown_and_fails_the_run(self):
        name, _, _, programs, how = LEAKING
        require_programs(self, programs)
        code, out, err = self.run_test_command(name, how)
        self.assertEqual((code, err), (0, GATE), out)
        # The passing test that valgrind's finding is paired with shows the
        # finding and the log under its name; the other passing test is quiet.
        self.assertRegex(out, r"\A\nTesting: make-leaking\n"
                              r"Passed 'subtract subtracts'\n"
                              r"\tPassed - Failed due to errors in valgrind log; see log below\. "
                              r"Try submitting to server, some leaks might be platform dependent\n"
                              r"==\d+== ")
        self.assertRegex(out, r"\n==\d+==    by 0x[0-9A-F]+: subtract \(calc\.c:8\)\n")
        self.assertRegex(out, r"\n==\d+==    definitely lost: 4 bytes in 1 blocks\n")
        self.assertNotIn("'add adds'", out)
        # All tests passed, yet the run failed: the summary must not read as a pass.
        self.assertTrue(out.endswith(
            "\n\nTest results: 2/2 tests passed\n"
            " 100%[" + "\u2588" * 64 + "]\n"
            f"{RED}The test run failed although every test passed. The messages above tell why, if any.{RESET}\n"),
            out[-400:])

    def test_an_ant_run_without_the_launcher_names_it(self):
        require_programs(self, ["java"])
        # The Java machine is found through java; Ant is not there.
        only_java = os.path.join(self.velk.work, "only-java")
        os.makedirs(only_java)
        os.symlink(shutil.which("java"), os.path.join(only_java, "java"))
        self.velk.env["PATH"] = only_java
        code, out, err = self.run_test_command("ant-passing", "path")
        self.assertEqual((code, err), (1, GATE))
        self.assertEqual(out, f"{RED}Error in plugin: Error: Failed to run command: The executable for command "
                              "LANG=en_US.UTF-8 ant compile-test could not be found. Please make sure you have "
                              f"installed it correctly.: No such file or directory (os error 2){RESET}\n")


if __name__ == "__main__":
    VELK, FIXTURES, RUNNER_JAR = (os.path.abspath(arg) for arg in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1])
