"""download and update of the built velk after the fake course server renamed
exercises: a folder stays with the exercise that the course record gives it
to, so that the student's work never sits beside another exercise's tests.

Usage: renamed_exercises_server_test.py VELK SERVER SAMPLE_SCENARIO_DIR
"""

import json
import os
import shutil
import tomllib

import fake_server
from fake_server import GREEN, RED, RESET, ServerTest, main, read, write

COURSE = "renames"
# The files each exercise id is served with: ids 71xx are those of the course
# made again, with the very archives of the exercises they replace.
FILES_OF = {7001: "one", 7002: "two", 7003: "three", 7101: "one", 7102: "two"}
DOWNLOAD = ["download", "--course", COURSE]
UP_TO_DATE = "Exercises are already up-to-date!\n"


def downloaded(count):
    return f"Successfully downloaded {count} out of {count} exercises.\n"


def locked(name):
    """An exercise the server serves locked, so that a download leaves it out."""
    return {"name": name, "locked": True}


class RenamedExercises(ServerTest):
    changes_scenario = True

    def edit_scenario(self, scenario):
        self.scenario_json = scenario
        self.serve({7001: "alpha", 7002: "beta"}, 1, restart=False)

    def serve(self, names, version, restart=True):
        """Serves the course's exercises under the names, by id, with their
        files at the version; a new server with the new names, logged in."""
        self.version = version
        for files in set(FILES_OF.values()):
            write(self.owner_file(self.scenario, files), f"{files} version {version}\n")
        courses = [c for c in self.scenario_json["courses"] if c["name"] != COURSE]
        self.scenario_json["courses"] = courses + [{
            "id": 107, "organization": "velk-demo", "name": COURSE,
            "exercises": [{"id": i, "directory": [
                "exercises/part01-02_sum", "runner", f"exercises/{COURSE}/{FILES_OF[i]}"]}
                | (served if isinstance(served, dict) else {"name": served})
                for i, served in names.items()]}]
        if not restart:
            return
        with open(os.path.join(self.scenario, "scenario.json"), "w", encoding="utf-8") as f:
            json.dump(self.scenario_json, f)
        self.server.stop()
        self.server = fake_server.FakeServer(fake_server.SERVER, self.scenario)
        self.addCleanup(self.server.stop)
        self.velk.env["VELKIT_VELK_ROOT_URL"] = self.server.url
        # The login token was the old server's.
        self.assertEqual(self.run_velk(["logout"])[0], 0)
        self.velk.login()

    @staticmethod
    def owner_file(root, files):
        path = os.path.join(root, "exercises", COURSE, files, "test", "owner.txt")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def folder(self, name):
        return os.path.join(self.velk.projects, COURSE, name)

    def recorded_ids(self):
        record = tomllib.loads(read(os.path.join(self.velk.projects, COURSE, "course_config.toml")))
        return {name: entry["id"] for name, entry in record["exercises"].items()}

    def check_folders(self, names):
        """Each recorded folder holds its own exercise's files (at any
        version) and the student's work it was given."""
        for name, exercise_id in self.recorded_ids().items():
            owner = read(os.path.join(self.folder(name), "test", "owner.txt"))
            self.assertTrue(owner.startswith(FILES_OF[exercise_id] + " "), f"{name}: {owner}")
        for name in names:
            self.assertEqual(read(os.path.join(self.folder(name), "src", "mine.txt")), f"work of {name}\n")

    def check_versions(self, folders):
        """The folders, by exercise id, hold that exercise's files at the version served."""
        for exercise_id, folder in folders.items():
            self.assertEqual(read(os.path.join(self.folder(folder), "test", "owner.txt")),
                             f"{FILES_OF[exercise_id]} version {self.version}\n", folder)

    def refused(self, exercise, folder, holder):
        """How a download reports an exercise it left out because the folder of
        its name is recorded for `holder`: the id of an exercise the server
        does not list, or the id and name of one it lists."""
        whose = (f"{holder} of this course, which the server does not list," if isinstance(holder, int)
                 else f"{holder[0]} \"{holder[1]}\" of this course,")
        return (f"\nFailed to download exercise: '{folder}'\n    with message: 'The folder "
                f"{self.folder(folder)} belongs to exercise {whose} so exercise {exercise} was not "
                "unpacked there: move that folder elsewhere and download again'")

    def test_a_folder_stays_with_the_exercise_its_record_gives_it_to(self):
        # A failure: what the failed step prints, the folders the student then
        # moves away, and the record's ids once their exercises are downloaded anew.
        held = (f"{RED}{self.refused(7003, 'alpha', (7001, 'alpha2'))}{RESET}\n", ["alpha"],
                {"alpha": 7003, "alpha2": 7001, "beta": 7002})
        deleted = (f"{RED}{self.refused(7003, 'alpha', 7001)}{RESET}\n", ["alpha"],
                   {"alpha": 7003, "beta": 7002})
        remade = (f"{RED}{self.refused(7101, 'alpha', 7001)}{self.refused(7102, 'beta', 7002)}"
                  f"{RESET}\n", ["alpha", "beta"], {"alpha": 7101, "beta": 7102})
        renamed_away = ({7001: "alpha2", 7002: "beta"}, 2, ["update"], 0, "")
        cases = [
            # (name, the server's renames in turn: (names by id, version, velk's arguments,
            #  its exit code and standard error), the record's ids afterwards, the folder
            #  that holds each exercise's newest files, what a failed step prints)
            ("swap", [({7001: "beta", 7002: "alpha"}, 1, DOWNLOAD, 0, UP_TO_DATE),
                      ({7001: "beta", 7002: "alpha"}, 2, DOWNLOAD, 0, downloaded(2))],
             {"alpha": 7001, "beta": 7002}, {7001: "alpha", 7002: "beta"}, None),
            ("a name given to another exercise",
             [renamed_away, ({7001: "alpha2", 7002: "alpha"}, 3, DOWNLOAD, 0, downloaded(2))],
             {"alpha": 7001, "alpha2": 7001, "beta": 7002}, {7001: "alpha2", 7002: "beta"}, None),
            ("a name given to a new exercise",
             [renamed_away, ({7001: "alpha2", 7002: "beta", 7003: "alpha"}, 2, DOWNLOAD, 1,
                             "Downloaded 0 out of 1 exercises (1 failed)\n")],
             {"alpha": 7001, "alpha2": 7001, "beta": 7002}, {7001: "alpha2", 7002: "beta"}, held),
            ("two exercises renamed to one name",
             [({7001: "gamma", 7002: "gamma"}, 2, ["update"], 0, ""),
              ({7001: "gamma", 7002: "gamma"}, 3, DOWNLOAD, 0, downloaded(2))],
             {"alpha": 7001, "beta": 7002, "gamma": 7001}, {7001: "gamma", 7002: "beta"}, None),
            ("a course made again with new ids and the same archives",
             [({7101: "alpha", 7102: "beta"}, 1, DOWNLOAD, 0, downloaded(2))],
             {"alpha": 7101, "beta": 7102}, {7101: "alpha", 7102: "beta"}, None),
            ("a course made again with new ids and other archives",
             [({7101: "alpha", 7102: "beta"}, 2, DOWNLOAD, 1,
               "Downloaded 0 out of 2 exercises (2 failed)\n")],
             {"alpha": 7001, "beta": 7002}, {}, remade),
            ("an exercise with no folder of its own given a deleted exercise's name",
             [({7002: "beta", 7003: "alpha"}, 1, DOWNLOAD, 1,
               "Downloaded 0 out of 1 exercises (1 failed)\n")],
             {"alpha": 7001, "beta": 7002}, {7002: "beta"}, deleted),
            ("an exercise deleted and the next renumbered onto its name",
             [({7002: "alpha"}, 2, DOWNLOAD, 0, downloaded(1))],
             {"alpha": 7001, "beta": 7002}, {7002: "beta"}, None),
            ("an exercise locked, another renamed onto its name, then unlocked",
             [({7001: locked("alpha"), 7002: "alpha"}, 2, DOWNLOAD, 0, downloaded(1)),
              ({7001: "alpha", 7002: "alpha"}, 3, DOWNLOAD, 0, downloaded(2))],
             {"alpha": 7001, "beta": 7002}, {7001: "alpha", 7002: "beta"}, None),
        ]
        for name, renames, recorded, updated_in, failure in cases:
            with self.subTest(name):
                shutil.rmtree(self.velk.projects, ignore_errors=True)
                self.serve({7001: "alpha", 7002: "beta"}, 1)
                self.assertEqual(self.run_velk(DOWNLOAD)[::2], (0, downloaded(2)))
                for student in ("alpha", "beta"):
                    write(os.path.join(self.folder(student), "src", "mine.txt"), f"work of {student}\n")

                for names, version, args, code, err in renames:
                    self.serve(names, version)
                    done = "updated succesfully" if args == ["update"] else "downloaded successfully"
                    out = f"{GREEN}\nExercises {done} to {self.velk.projects}{RESET}\n" if code == 0 else failure[0]
                    self.assertEqual(self.run_velk(args), (code, out, err))
                self.assertEqual(self.recorded_ids(), recorded)
                self.check_folders(["alpha", "beta"])
                self.check_versions(updated_in)

                # A later change of every exercise lands in its own folder, and
                # a refused one is refused again. The update stops at a recorded
                # id the server no longer lists.
                self.serve(names, self.version + 1)
                moved = failure[1] if failure else []
                # A locked exercise is served as a dict, and left out of a download.
                listed = {i for i, served in names.items() if not isinstance(served, dict)}
                if set(recorded.values()) <= listed:
                    self.assertEqual(self.run_velk(["update"])[::2], (0, ""))
                elif moved:
                    n, k = len(listed), len(moved)
                    self.assertEqual(self.run_velk(DOWNLOAD)[::2],
                                     (1, f"Downloaded {n - k} out of {n} exercises ({k} failed)\n"))
                else:
                    self.assertEqual(self.run_velk(DOWNLOAD)[::2], (0, downloaded(len(listed))))
                self.assertEqual(self.recorded_ids(), recorded)
                self.check_folders(["alpha", "beta"])
                self.check_versions(updated_in)

                if failure:
                    # Once the student moved the folders away, the exercises land
                    # in new ones of their names.
                    for folder in moved:
                        shutil.move(self.folder(folder), os.path.join(self.velk.work, folder + "-moved"))
                    self.assertEqual(self.run_velk(DOWNLOAD)[::2], (0, downloaded(len(moved))))
                    self.assertEqual(self.recorded_ids(), failure[2])
                    self.check_folders(sorted({"alpha", "beta"} - set(moved)))
                    for folder in moved:
                        shutil.rmtree(os.path.join(self.velk.work, folder + "-moved"))


if __name__ == "__main__":
    main()
