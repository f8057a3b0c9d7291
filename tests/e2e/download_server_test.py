"""download, test and update of the built velk against the fake course server:
a course whose one archive fails, local test runs on the downloaded Python
exercises, and an update after the server changed an exercise.

Usage: download_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import base64
import io
import json
import os
import random
import re
import shutil
import struct
import subprocess
import time
import urllib.request
import zipfile
import zlib

import fake_server
from fake_server import GREEN, RED, RESET, ServerTest, check_golden, main, read, write

SUM_SOLUTION = "def sum_list(numbers):\n    return sum(numbers)\n"
HELLO_SOLUTION = 'def greet(name):\n    return f"Hello, {name}!"\n'
# An archive of no entries: its end record alone.
EMPTY_ZIP = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0)


def data_descriptor_zip(files):
    """The (name, bytes) pairs stored as zip -fd and bsdtar store them: flag
    bit 3, a zero CRC in each local header, a signed data descriptor after
    the data."""
    out, central = b"", b""
    for name, data in files:
        raw = name.encode()
        crc = zlib.crc32(data)
        mode = 0o40755 if name.endswith("/") else 0o100644
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, 8, 0, 0, 0x21, crc,
                               len(data), len(data), len(raw), 0, 0, 0, 0, mode << 16, len(out)) + raw
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 0, 0, 0x21, 0, len(data), len(data),
                           len(raw), 0) + raw + data
        out += struct.pack("<4sIII", b"PK\x07\x08", crc, len(data), len(data))
    return out + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files),
                                       len(central), len(out), 0)


class DownloadAgainstServer(ServerTest):
    changes_scenario = True

    def course_dir(self, course="python-intro"):
        return os.path.join(self.velk.projects, course)

    def downloads(self):
        return [r["path"] for r in self.server.requests()
                if r["path"].startswith("/api/v8/core/exercises/") and r["path"].endswith("/download")]

    def recorded(self, course="python-intro"):
        return read(os.path.join(self.course_dir(course), "course_config.toml"))

    def checksum(self, exercise_id):
        query = f"{self.server.url}/api/v8/core/exercises/details?ids={exercise_id}&client=velkterm&client_version=1"
        with urllib.request.urlopen(query, timeout=10) as reply:
            return json.load(reply)["exercises"][0]["checksum"]

    def served_archive(self, exercise_id):
        request = urllib.request.Request(
            f"{self.server.url}/api/v8/core/exercises/{exercise_id}/download?client=velkterm&client_version=1",
            headers={"Authorization": "Bearer student-preset-token"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read()

    def test_a_failed_archive_is_reported_and_the_others_land(self):
        self.server.add_fault({"path": "/api/v8/core/exercises/1003/download", "status": 500,
                               "body": '{"error": "archive broken"}'})
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (1, "Downloaded 2 out of 3 exercises (1 failed)\n"))
        check_golden(self, "server_download_one_failed.stdout", out,
                     projects=self.velk.projects, url=self.server.url)
        self.assertEqual(sorted(os.listdir(self.course_dir())),
                         ["course_config.toml", "part00-01_welcome", "part01-01_hello"])
        self.assertIn("[exercises.part01-01_hello]\nid = 1002\n", self.recorded())
        self.assertNotIn("part01-02_sum", self.recorded())

        # The next download fetches only the missing one.
        self.server.clear_requests()
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, out, err), (
            0, f"{GREEN}\nExercises downloaded successfully to {self.velk.projects}{RESET}\n",
            "Successfully downloaded 1 out of 1 exercises.\n"))
        self.assertEqual(self.downloads(), ["/api/v8/core/exercises/1003/download"])
        self.assertIn("[exercises.part01-02_sum]\nid = 1003\n", self.recorded())

    def test_a_settings_file_over_one_mib_is_refused_without_reading_it_whole(self):
        # 8 MiB of zeros (a hole on disk) as the settings: velk refuses it
        # after its first MiB, in detection and extraction alike.
        exercise = os.path.join(self.scenario, "exercises", "part01-02_sum")
        with open(os.path.join(exercise, ".velkproject.yml"), "wb") as f:
            f.truncate(8 << 20)
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (1, "Downloaded 2 out of 3 exercises (1 failed)\n"))
        local = os.path.join(self.course_dir(), "part01-02_sum")
        self.assertIn(
            "Failed to download exercise: 'part01-02_sum'\n    with message: 'File IO error'\n"
            f"    with message: 'Failed to write file at {local}/.velkproject.yml'\n"
            "    with message: 'the settings file holds more than 1 MiB'\n", out)
        self.assertFalse(os.path.exists(os.path.join(local, ".velkproject.yml")))
        self.assertNotIn("part01-02_sum", self.recorded())

    def test_settings_of_one_mib_are_taken_and_one_byte_more_is_named_by_download_and_test(self):
        # An exercise whose only mark is its settings: when they are refused,
        # no plugin takes the archive, and it must not land unchecked.
        server_settings = os.path.join(self.scenario, "exercises", "part00-01_welcome", ".velkproject.yml")
        head = 'no-tests:\n  points:\n    - "0.1"\n#'
        fits = head + "x" * ((1 << 20) - len(head) - 1) + "\n"
        self.assertEqual(len(fits), 1 << 20)
        write(server_settings, fits + "\n")
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (1, "Downloaded 2 out of 3 exercises (1 failed)\n"))
        local = os.path.join(self.course_dir(), "part00-01_welcome")
        settings = os.path.join(local, ".velkproject.yml")
        self.assertIn(
            "Failed to download exercise: 'part00-01_welcome'\n"
            f"    with message: 'Error extracting zip to {local}'\n    with message: 'File IO error'\n"
            f"    with message: 'Failed to write file at {settings}'\n"
            "    with message: 'the settings file holds more than 1 MiB'\n", out)
        self.assertFalse(os.path.exists(settings))
        self.assertNotIn("part00-01_welcome", self.recorded())

        # One byte less lands, and its test run passes.
        write(server_settings, fits)
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (0, "Successfully downloaded 1 out of 1 exercises.\n"))
        self.assertEqual(read(settings), fits)
        code, out, err = self.run_velk(["test"], cwd=local)
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Test results: 1/1 tests passed", out)

        # The same settings grown on disk: the test run names them.
        write(settings, fits + "\n")
        code, out, err = self.run_velk(["test"], cwd=local)
        self.assertEqual((code, out, err), (
            1, f"{RED}No matching plugin found for {local}: Failed to deserialize YAML from "
               f"file at {settings}: the settings file holds more than 1 MiB{RESET}\n", ""))

    def test_an_archive_that_unpacks_past_its_budget_fails_and_leaves_no_part_file(self):
        # 100 MiB of zeros (a hole on disk) zip to about 100 KiB: far more than
        # 200 times that, and more than the 64 MiB any archive may unpack to.
        exercise = os.path.join(self.scenario, "exercises", "part01-02_sum")
        with open(os.path.join(exercise, "data.bin"), "wb") as f:
            f.truncate(100 << 20)
        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (1, "Downloaded 2 out of 3 exercises (1 failed)\n"))
        local = os.path.join(self.course_dir(), "part01-02_sum")
        self.assertRegex(out, re.escape(
            "Failed to download exercise: 'part01-02_sum'\n    with message: 'File IO error'\n"
            f"    with message: 'Failed to write file at {local}/data.bin'\n    with message: 'the archive "
            "unpacks to more than 67108864 bytes, the most allowed for an archive of ") + "[0-9]+ bytes'\n")
        self.assertFalse(os.path.exists(os.path.join(local, "data.bin")))
        self.assertEqual(sorted(os.listdir(self.course_dir())),
                         ["course_config.toml", "part00-01_welcome", "part01-01_hello", "part01-02_sum"])
        self.assertIn("[exercises.part01-01_hello]\nid = 1002\n", self.recorded())
        self.assertNotIn("part01-02_sum", self.recorded())

    def test_an_exercise_whose_test_data_holds_four_small_zips_downloads(self):
        # Zips of data that does not shrink stay whole in the exercise's
        # archive, their end records too, where a reader looks for the
        # archive's own: four of them are four records more than the archive's.
        exercise = os.path.join(self.scenario, "exercises", "part01-02_sum")
        os.mkdir(os.path.join(exercise, "test", "data"))
        samples = {}
        for i in range(4):
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as sample:
                sample.writestr(f"sample{i}.bin", random.Random(i).randbytes(2000))
            samples[f"sample{i}.zip"] = buffer.getvalue()
            with open(os.path.join(exercise, "test", "data", f"sample{i}.zip"), "wb") as f:
                f.write(samples[f"sample{i}.zip"])
        self.assertEqual(self.served_archive(1003).count(b"PK\x05\x06"), 5)

        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (0, "Successfully downloaded 3 out of 3 exercises.\n"), out)
        data = os.path.join(self.course_dir(), "part01-02_sum", "test", "data")
        for name, content in samples.items():
            with open(os.path.join(data, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        self.assertIn("[exercises.part01-02_sum]\nid = 1003\n", self.recorded())

    def test_an_exercise_zip_with_data_descriptors_and_an_empty_zip_in_it_downloads_whole(self):
        # zip -fd and bsdtar leave a zero CRC in each local header, which fails
        # libzip's check of the directory against them: the end record of an
        # empty zip stored in the archive won instead, and the exercise landed
        # as an empty folder that was reported downloaded.
        exercise = os.path.join(self.scenario, "exercises", "part01-02_sum")
        os.mkdir(os.path.join(exercise, "test", "data"))
        with open(os.path.join(exercise, "test", "data", "empty.zip"), "wb") as f:
            f.write(EMPTY_ZIP)
        with zipfile.ZipFile(io.BytesIO(self.served_archive(1003))) as served:
            files = [(info.filename, served.read(info)) for info in served.infolist()]
        self.assertIn(("test/data/empty.zip", EMPTY_ZIP), files)
        self.server.add_fault({"path": "/api/v8/core/exercises/1003/download", "content_type": "application/zip",
                               "body_base64": base64.b64encode(data_descriptor_zip(files)).decode()})

        code, out, err = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual((code, err), (0, "Successfully downloaded 3 out of 3 exercises.\n"), out)
        local = os.path.join(self.course_dir(), "part01-02_sum")
        for name, content in files:
            if not name.endswith("/"):
                with open(os.path.join(local, name), "rb") as f:
                    self.assertEqual(f.read(), content, name)
        self.assertIn("[exercises.part01-02_sum]\nid = 1003\n", self.recorded())

    def test_a_course_whose_only_archive_fails_reports_no_saved_downloads(self):
        archive = f"{self.server.url}/api/v8/core/exercises/2001/download"
        path = "/api/v8/core/exercises/2001/download"
        cases = [
            # (name, fault, the lines of the messages: a pattern for the HTTP library's text)
            ("refused", {"path": path, "status": 500},
             [re.escape(f"HTTP error 500 Internal Server Error for {archive}: injected fault. Obsolete client: false")]),
            ("cut short", {"path": path, "truncate_after": 20},
             ["Failed to write response", "transfer closed with [0-9]+ bytes remaining to read"]),
            ("not a zip", {"path": path, "body": "PK but no archive", "content_type": "application/zip"},
             [re.escape("invalid Zip archive: Could not find central directory end")]),
        ]
        for name, fault, messages in cases:
            with self.subTest(name):
                self.server.add_fault(fault)
                code, out, err = self.run_velk(["download", "--course", "python-exam"])
                self.assertEqual((code, err), (1, "Downloaded 0 out of 1 exercises (1 failed)\n"))
                lines = "".join(f"\n    with message: '{m}'" for m in messages)
                self.assertRegex(out, f"^{re.escape(RED)}\nFailed to download exercise: 'exam01-01_final'"
                                      f"{lines}{re.escape(RESET)}\n$")
                self.assertFalse(os.path.exists(os.path.join(self.course_dir("python-exam"), "exam01-01_final")))

    def test_a_redirect_to_a_server_that_refuses_names_that_server(self):
        # The token is withheld from the other server, which refuses; the
        # message names it, not the course server that only redirected.
        other = fake_server.FakeServer(fake_server.SERVER, self.scenario)
        self.addCleanup(other.stop)
        path = "/api/v8/core/exercises/2001/download"
        self.server.add_fault({"path": path, "status": 302, "body": "",
                               "headers": {"Location": f"{other.url}{path}?client=velkterm&client_version=1.1.2"}})
        code, out, err = self.run_velk(["download", "--course", "python-exam"])
        self.assertEqual((code, err), (1, "Downloaded 0 out of 1 exercises (1 failed)\n"))
        self.assertEqual(out, f"{RED}\nFailed to download exercise: 'exam01-01_final'\n    with message: "
                              f"'HTTP error 401 Unauthorized for {other.url}{path}: Authentication required "
                              f"(the login token was withheld from {other.url}, which is not the course server "
                              f"at {self.server.url}). Obsolete client: false'{RESET}\n")
        self.assertNotIn("authorization", other.requests()[0]["headers"])

    def test_download_of_the_course_picked_from_the_menu(self):
        code, out = self.velk.on_terminal(["download"], [("course:", "exam\r")])
        self.assertEqual(code, 0, out)
        self.assertIn("Fetching courses...\r\n", out)
        self.assertTrue(out.endswith(
            f"{GREEN}\r\nExercises downloaded successfully to {self.velk.projects}{RESET}\r\n"), out)
        self.assertEqual(sorted(os.listdir(self.velk.projects)), ["python-exam"])

    def test_local_test_runs_on_downloaded_exercises(self):
        code, _, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0)
        hello = os.path.join(self.course_dir(), "part01-01_hello")
        cases = [
            # (golden, args, working directory, solution written first)
            ("server_test_failed.stdout", ["test"], hello, None),
            ("server_test_passed.stdout", ["test", hello], self.velk.run_dir, HELLO_SOLUTION),
        ]
        for golden, args, cwd, solution in cases:
            with self.subTest(golden):
                if solution:
                    write(os.path.join(hello, "src", "hello.py"), solution)
                code, out, err = self.run_velk(args, cwd=cwd)
                self.assertEqual((code, err), (0, ""))
                check_golden(self, golden, out)

    def test_update_replaces_a_changed_exercise_and_keeps_student_files(self):
        code, _, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0)
        local = os.path.join(self.course_dir(), "part01-02_sum")
        # The student's work: a solution, a file of their own, and an edit of
        # the tests (not theirs); an edit of an exercise the server keeps.
        write(os.path.join(local, "src", "sum_list.py"), SUM_SOLUTION)
        write(os.path.join(local, "src", "notes.txt"), "my notes\n")
        write(os.path.join(local, "test", "test_sum_list.py"), "# tampered\n")
        hello_test = os.path.join(self.course_dir(), "part01-01_hello", "test", "test_hello.py")
        write(hello_test, "# tampered\n")
        old_sum = self.checksum(1003)

        server = os.path.join(self.scenario, "exercises", "part01-02_sum")
        new_test = read(os.path.join(server, "test", "test_sum_list.py")) + (
            "\n    @points(\"2.3\")\n    def test_negative(self):\n"
            "        self.assertEqual(sum_list([-1, 1]), 0)\n")
        write(os.path.join(server, "test", "test_sum_list.py"), new_test)
        write(os.path.join(server, "src", "sum_list.py"), "def sum_list(numbers):\n    return None\n")
        write(os.path.join(server, "src", "helper.py"), "HELPER = 1\n")
        new_sum = self.checksum(1003)
        self.assertNotEqual(new_sum, old_sum)

        self.server.clear_requests()
        code, out, err = self.run_velk(["update"])
        self.assertEqual((code, out, err), (
            0, f"{GREEN}\nExercises updated succesfully to {self.velk.projects}{RESET}\n", ""))
        self.assertEqual(self.downloads(), ["/api/v8/core/exercises/1003/download"])
        self.assertEqual(read(os.path.join(local, "test", "test_sum_list.py")), new_test)
        self.assertEqual(read(os.path.join(local, "src", "sum_list.py")), SUM_SOLUTION)
        self.assertEqual(read(os.path.join(local, "src", "helper.py")), "HELPER = 1\n")
        self.assertEqual(read(os.path.join(local, "src", "notes.txt")), "my notes\n")
        self.assertEqual(read(hello_test), "# tampered\n")
        self.assertIn(f'[exercises.part01-02_sum]\nid = 1003\nchecksum = "{new_sum}"\n', self.recorded())

        # The kept solution meets the new tests too.
        code, out, _ = self.run_velk(["test", local])
        self.assertEqual(code, 0)
        self.assertIn(f"{GREEN}Test results: 3/3 tests passed{RESET}\n", out)

        # Nothing changed since: nothing is fetched.
        self.server.clear_requests()
        self.assertEqual(self.run_velk(["update"])[0], 0)
        self.assertEqual(self.downloads(), [])

    def test_update_stops_at_a_failed_archive_and_keeps_the_old_record(self):
        code, _, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0)
        write(os.path.join(self.scenario, "exercises", "part01-02_sum", "src", "helper.py"), "HELPER = 1\n")
        before = self.recorded()
        self.server.add_fault({"path": "/api/v8/core/exercises/1003/download", "status": 500})
        code, out, err = self.run_velk(["update"])
        self.assertEqual((code, err), (1, ""))
        self.assertEqual(out, f'{RED}Failed to update exercise "part01-02_sum" of course "python-intro": '
                              f"HTTP error 500 Internal Server Error for {self.server.url}/api/v8/core/"
                              f"exercises/1003/download: injected fault. Obsolete client: false{RESET}\n")
        self.assertEqual(self.recorded(), before)
        self.assertFalse(os.path.exists(os.path.join(self.course_dir(), "part01-02_sum", "src", "helper.py")))

        code, _, _ = self.run_velk(["update"])
        self.assertEqual(code, 0)
        self.assertTrue(os.path.exists(os.path.join(self.course_dir(), "part01-02_sum", "src", "helper.py")))
        self.assertNotEqual(self.recorded(), before)

    def test_files_of_others_named_like_temporary_files_are_kept(self):
        self.assertEqual(self.run_velk(["download", "--course", "python-intro"])[0], 0)
        local = os.path.join(self.course_dir(), "part01-02_sum")
        # A student's notes, and a file another program is writing, named as
        # many tools name their temporary files; beside them a temporary
        # file of velk's that nobody holds, as a killed velk leaves it.
        notes = os.path.join(self.course_dir(), ".tmpAB12cd")
        write(notes, "my notes\n")
        writing = os.path.join(local, ".tmpXYZ123")
        writer = open(writing, "w", encoding="utf-8")
        self.addCleanup(writer.close)
        writer.write("half")
        writer.flush()
        stale = os.path.join(self.course_dir(), ".velk-Ab12Cd.tmp")
        write(stale, "half a record")

        extra = os.path.join(self.scenario, "exercises", "part01-02_sum", "test", "extra.txt")
        steps = [
            # (name, what changes on the server first, velk's arguments)
            ("download", "1\n", ["download", "--course", "python-intro"]),
            ("update", "2\n", ["update"]),
            ("test", None, ["test", local]),
        ]
        for name, change, args in steps:
            with self.subTest(name):
                if change:
                    write(extra, change)
                code, out, _ = self.run_velk(args)
                self.assertEqual(code, 0, out)
                self.assertEqual(read(notes), "my notes\n")
                # Still linked: what the program goes on writing is not lost.
                self.assertTrue(os.path.exists(writing))
                self.assertEqual(os.fstat(writer.fileno()).st_nlink, 1)
                self.assertFalse(os.path.exists(stale))
        self.assertEqual(read(os.path.join(local, "test", "extra.txt")), "2\n")

    def test_update_of_an_exercise_the_server_does_not_know_downloads_nothing(self):
        code, _, _ = self.run_velk(["download", "--course", "python-intro"])
        self.assertEqual(code, 0)
        os.mkdir(os.path.join(self.course_dir(), "gone"))
        with open(os.path.join(self.course_dir(), "course_config.toml"), "a") as f:
            f.write('\n[exercises.gone]\nid = 9999\nchecksum = "c"\n')
        write(os.path.join(self.scenario, "exercises", "part01-02_sum", "src", "helper.py"), "HELPER = 1\n")
        self.server.clear_requests()
        self.assertEqual(self.run_velk(["update"]), (
            1, f"{RED}Server did not return details for local exercise with id 9999{RESET}\n", ""))
        self.assertEqual(self.downloads(), [])

    def test_an_exercise_recorded_under_two_names_is_updated_once(self):
        # What a rename on the server leaves: the old directory (the student's
        # files) and the new one, both recorded with the exercise's one id.
        self.assertEqual(self.run_velk(["download", "--course", "python-intro"])[0], 0)
        shutil.copytree(os.path.join(self.course_dir(), "part01-02_sum"),
                        os.path.join(self.course_dir(), "sum_before_rename"))
        entry = re.search(r'\[exercises\.part01-02_sum\]\nid = 1003\nchecksum = "[^"]*"\n',
                          self.recorded()).group(0)
        with open(os.path.join(self.course_dir(), "course_config.toml"), "a") as f:
            f.write("\n" + entry.replace("part01-02_sum", "sum_before_rename"))

        self.server.clear_requests()
        self.assertEqual(self.run_velk(["update"]), (
            0, f"{GREEN}\nExercises updated succesfully to {self.velk.projects}{RESET}\n", ""))
        self.assertEqual(self.downloads(), [])

        write(os.path.join(self.scenario, "exercises", "part01-02_sum", "src", "helper.py"), "HELPER = 1\n")
        new_sum = self.checksum(1003)
        self.assertEqual(self.run_velk(["update"])[0], 0)
        self.assertEqual(self.downloads(), ["/api/v8/core/exercises/1003/download"])
        self.assertTrue(os.path.exists(os.path.join(self.course_dir(), "part01-02_sum", "src", "helper.py")))
        for name in ("part01-02_sum", "sum_before_rename"):
            self.assertIn(f'[exercises.{name}]\nid = 1003\nchecksum = "{new_sum}"\n', self.recorded())


class ManyExercises(ServerTest):
    """More exercises than download workers, half of them Python."""

    changes_scenario = True
    names = [f"ex{n:02}" for n in range(12)]

    def edit_scenario(self, scenario):
        directories = ["exercises/part00-01_welcome", ["exercises/part01-02_sum", "runner"]]
        scenario["courses"].append({
            "id": 105, "organization": "velk-demo", "name": "big",
            "exercises": [{"id": 6000 + n, "name": name, "directory": directories[n % 2]}
                          for n, name in enumerate(self.names)]})

    def test_every_exercise_lands_and_is_recorded(self):
        course = os.path.join(self.velk.projects, "big")
        self.assertEqual(self.run_velk(["download", "--course", "big"])[::2],
                         (0, "Successfully downloaded 12 out of 12 exercises.\n"))
        self.assertEqual(sorted(os.listdir(course)), ["course_config.toml", *self.names])
        recorded = read(os.path.join(course, "course_config.toml"))
        for n, name in enumerate(self.names):
            self.assertIn(f"[exercises.{name}]\nid = {6000 + n}\n", recorded)
        self.assertTrue(os.path.isfile(os.path.join(course, "ex01", "src", "sum_list.py")))
        self.assertTrue(os.path.isfile(os.path.join(course, "ex00", "README.txt")))

        # Records of removed directories are dropped: those come again.
        for name in ("ex03", "ex04", "ex11"):
            shutil.rmtree(os.path.join(course, name))
        self.assertEqual(self.run_velk(["download", "--course", "big"])[::2],
                         (0, "Successfully downloaded 3 out of 3 exercises.\n"))
        self.assertEqual(sorted(os.listdir(course)), ["course_config.toml", *self.names])

    def test_an_update_and_a_download_at_once_keep_each_others_records(self):
        course = os.path.join(self.velk.projects, "big")
        self.assertEqual(self.run_velk(["download", "--course", "big"])[0], 0)
        # Half the exercises removed; the other half changed on the server.
        removed = self.names[1::2]
        for name in removed:
            shutil.rmtree(os.path.join(course, name))
        write(os.path.join(self.scenario, "exercises", "part00-01_welcome", "extra.txt"), "new\n")

        # The update waits for its first archive while the whole course is
        # downloaded beside it.
        self.server.add_fault({"path": "/api/v8/core/exercises/6000/download", "hold": "update"})
        update = subprocess.Popen([self.velk.velk, "update"], env=self.velk.env, cwd=self.velk.run_dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            self.server.wait_held("update")
            self.assertEqual(self.run_velk(["download", "--course", "big"])[::2],
                             (0, "Successfully downloaded 12 out of 12 exercises.\n"))
            downloaded = read(os.path.join(course, "course_config.toml"))
        finally:
            self.server.release("update")
            out, err = update.communicate(timeout=120)
        self.assertEqual(update.returncode, 0, out + err)

        recorded = read(os.path.join(course, "course_config.toml"))
        self.assertEqual(recorded.count("[exercises."), len(self.names), recorded)
        self.assertEqual(recorded, downloaded)
        self.assertTrue(os.path.isfile(os.path.join(course, "ex00", "extra.txt")))
        self.server.clear_requests()
        self.assertEqual(self.run_velk(["download", "--course", "big"])[::2],
                         (0, "Exercises are already up-to-date!\n"))
        self.assertFalse([r for r in self.server.requests() if r["path"].endswith("/download")])

    def test_a_download_killed_while_recording_leaves_no_temporary_file(self):
        library = os.environ.get("VELK_RENAME_HOLD_LIB")
        if not library:
            self.skipTest("needs the rename hold library (set by ctest)")
        course = os.path.join(self.velk.projects, "big")
        marker = os.path.join(self.velk.work, "renaming")
        env = dict(self.velk.env, LD_PRELOAD=library, VELK_TEST_HOLD_RENAME_ONTO="/course_config.toml",
                   VELK_TEST_HOLD_RENAME_MARKER=marker)
        velk = subprocess.Popen([self.velk.velk, "download", "--course", "big"], env=env,
                                cwd=self.velk.run_dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Killed once its first record is written but not yet renamed.
            deadline = time.monotonic() + 60
            while not os.path.exists(marker):
                self.assertIsNone(velk.poll(), "velk ended before it renamed a record")
                self.assertLess(time.monotonic(), deadline, "velk never renamed a record")
                time.sleep(0.01)
        finally:
            velk.kill()
            velk.wait()

        def left_over():
            return [n for n in os.listdir(course) if n.startswith(".velk-")]
        self.assertEqual(len(left_over()), 1, os.listdir(course))
        self.assertEqual(self.run_velk(["download", "--course", "big"])[::2],
                         (0, "Successfully downloaded 12 out of 12 exercises.\n"))
        self.assertEqual(left_over(), [])
        self.assertEqual(sorted(os.listdir(course)), ["course_config.toml", *self.names])



class ThousandsOfExercises(ServerTest):
    """A course of 5,000 exercises with six-digit ids: their details do not
    fit in one request target of 8 KiB, which servers refuse past that."""

    changes_scenario = True
    count = 5000
    first_id = 100000
    max_target = 8192 - len("GET  HTTP/1.1\r\n")

    def edit_scenario(self, scenario):
        scenario["courses"].append({
            "id": 106, "organization": "velk-demo", "name": "huge",
            "exercises": [{"id": self.first_id + n, "name": f"ex{n:04}",
                           "directory": "exercises/part00-01_welcome"} for n in range(self.count)]})

    def details_requests(self):
        log = sorted(self.server.requests(), key=lambda r: r["seq"])
        return [r for r in log if r["path"] == "/api/v8/core/exercises/details"]

    def test_a_huge_course_downloads_and_a_small_one_asks_once(self):
        code, out, err = self.run_velk(["download", "--course", "huge"], timeout=600)
        self.assertEqual((code, err), (0, f"Successfully downloaded {self.count} out of {self.count} exercises.\n"), out)
        ids = [str(self.first_id + n) for n in range(self.count)]
        asked = self.details_requests()
        self.assertGreater(len(asked), 1)
        for r in asked:
            self.assertEqual(r["status"], 200)
            self.assertLessEqual(len(r["path"]) + 1 + len(r["query"]), self.max_target)
        self.assertEqual([i for r in asked for i in dict(r["query_pairs"])["ids"].split(",")], ids)
        recorded = read(os.path.join(self.velk.projects, "huge", "course_config.toml"))
        self.assertEqual(recorded.count("[exercises."), self.count)

        # Unchanged: the same requests for the details, and no archive.
        self.server.clear_requests()
        code, out, err = self.run_velk(["download", "--course", "huge"], timeout=600)
        self.assertEqual((code, err), (0, "Exercises are already up-to-date!\n"), out)
        self.assertEqual(len(self.details_requests()), len(asked))
        self.assertFalse([r for r in self.server.requests() if r["path"].endswith("/download")])

        self.server.clear_requests()
        self.assertEqual(self.run_velk(["download", "--course", "python-intro"])[0], 0)
        self.assertEqual([dict(r["query_pairs"])["ids"] for r in self.details_requests()],
                         ["1001,1002,1003"])


if __name__ == "__main__":
    main()
