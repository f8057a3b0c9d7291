"""The C# course that the end-to-end test and the benchmark add to a copy of
the sample scenario: one exercise, the fixture tests/fixtures/csharp/arith.
"""

import os
import shutil

FIXTURE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                       "fixtures", "csharp", "arith")
COURSE = "csharp-intro"
EXERCISE = "arith"
EXERCISE_ID = 4001
POINTS = ["1", "1.1", "1.2", "2.1", "2.2"]
# Nothing of the SDK stays running after a run: no build or compiler server.
DOTNET_ENV = {
    "DOTNET_CLI_TELEMETRY_OPTOUT": "1",
    "DOTNET_NOLOGO": "1",
    "DOTNET_SKIP_FIRST_TIME_EXPERIENCE": "1",
    "MSBUILDDISABLENODEREUSE": "1",
    "UseSharedCompilation": "false",
}


def add_csharp_course(scenario_dir, scenario):
    """Copies the exercise into the scenario directory and adds its course
    (organisation velk-demo) to the parsed scenario.json; a submission of it
    passes with all its points."""
    shutil.copytree(FIXTURE, os.path.join(scenario_dir, "exercises", EXERCISE))
    scenario["courses"].append({
        "id": 401,
        "organization": "velk-demo",
        "name": COURSE,
        "title": "Introduction to C#",
        "exercises": [{
            "id": EXERCISE_ID,
            "name": EXERCISE,
            "directory": "exercises/" + EXERCISE,
            "points": POINTS,
            "assessment": [{"status": "ok", "all_tests_passed": True, "points": POINTS,
                            "test_cases": []}],
        }],
    })
