"""Smoke tests of the fake course server: run the built binary on port 0 with
the sample scenario and talk to it as the client would.

Usage: fake_course_server_test.py SERVER_BINARY SAMPLE_SCENARIO_DIR
"""

import base64
import hashlib
import hmac
import http.client
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zipfile

SERVER = None
SAMPLE = None
CLIENT_QUERY = "client=velkterm&client_version=1.1.2"
INVALID_GRANT = ("The provided authorization grant is invalid, expired, revoked, does not match the "
                 "redirection URI used in the authorization request, or was issued to another client.")


def start_server(scenario, workdir, *extra):
    """Starts the server, returns (process, base url); fails the test when it does not come up."""
    proc = subprocess.Popen(
        [SERVER, "--scenario", scenario, "--port", "0", *extra],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=workdir)
    line = []
    reader = threading.Thread(target=lambda: line.append(proc.stdout.readline()))
    reader.start()
    reader.join(60)
    if not line or not line[0].startswith("listening on 127.0.0.1:"):
        proc.kill()
        raise AssertionError(f"server did not start: {line!r} {proc.stderr.read()}")
    return proc, "http://" + line[0].strip().removeprefix("listening on ")


def stop_server(proc, base):
    try:
        urllib.request.urlopen(urllib.request.Request(base + "/__fake/shutdown", method="POST"), timeout=5).read()
    except (urllib.error.URLError, ConnectionError):
        pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
    proc.stderr.close()


def request(base, path, method="GET", headers=None, body=None, query=CLIENT_QUERY):
    """(status, headers, body bytes) of one request; HTTP errors are answers too."""
    url = base + path
    if query:
        url += ("&" if "?" in path else "?") + query
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as resp:
            return resp.status, resp.headers, resp.read()
    except urllib.error.HTTPError as err:
        with err:
            return err.code, err.headers, err.read()


def multipart(parts):
    """A multipart/form-data body of (name, value, filename) parts, in order."""
    boundary = "velk-test-boundary-7d1f"
    out = io.BytesIO()
    for name, value, filename in parts:
        out.write(f"--{boundary}\r\n".encode())
        disposition = f'form-data; name="{name}"'
        if filename:
            disposition += f'; filename="{filename}"'
        out.write(f"Content-Disposition: {disposition}\r\n\r\n".encode())
        out.write(value if isinstance(value, bytes) else value.encode())
        out.write(b"\r\n")
    out.write(f"--{boundary}--\r\n".encode())
    return out.getvalue(), f"multipart/form-data; boundary={boundary}"


def basic(client_id, secret):
    pair = urllib.parse.quote_plus(client_id) + ":" + urllib.parse.quote_plus(secret)
    return "Basic " + base64.b64encode(pair.encode()).decode()


def zip_of(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    return buf.getvalue()


class ServerTest(unittest.TestCase):
    """One server for the class, with its own temp dir, request log and submission dir."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="fake-course-server-test-")
        cls.log_file = os.path.join(cls.tmp.name, "requests.jsonl")
        cls.submissions = os.path.join(cls.tmp.name, "submissions")
        cls.proc, cls.base = start_server(SAMPLE, cls.tmp.name, "--request-log", cls.log_file,
                                          "--submission-dir", cls.submissions)

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.proc, cls.base)
        cls.tmp.cleanup()

    def setUp(self):
        request(self.base, "/__fake/requests", "DELETE", query="")
        request(self.base, "/__fake/faults", "DELETE", query="")

    def get(self, path, token="student-preset-token", query=CLIENT_QUERY):
        headers = {"Authorization": "Bearer " + token} if token else {}
        return request(self.base, path, headers=headers, query=query)

    def get_json(self, path, token="student-preset-token"):
        status, _, body = self.get(path, token)
        self.assertEqual(status, 200, body)
        return json.loads(body)

    def logged(self):
        status, _, body = request(self.base, "/__fake/requests", query="")
        self.assertEqual(status, 200)
        return json.loads(body)

    def login(self, username="student", password="password", client_id="velk-demo-app", secret="velk-demo-secret"):
        form = urllib.parse.urlencode([("grant_type", "password"), ("username", username), ("password", password)])
        return request(self.base, "/oauth/token", "POST", query="", body=form.encode(), headers={
            "Authorization": basic(client_id, secret),
            "Content-Type": "application/x-www-form-urlencoded",
            "Accept": "application/json"})

    def add_fault(self, **fault):
        status, _, body = request(self.base, "/__fake/fault", "POST", query="", body=json.dumps(fault).encode(),
                                  headers={"Content-Type": "application/json"})
        self.assertEqual(status, 200, body)


class LoginAndListing(ServerTest):
    def test_login_then_listing_is_logged_request_by_request(self):
        creds = self.get_json("/api/v8/application/velkterm/credentials", token=None)
        self.assertEqual(creds, {"application_id": "velk-demo-app", "secret": "velk-demo-secret"})
        status, headers, body = self.login(client_id=creds["application_id"], secret=creds["secret"])
        self.assertEqual(status, 200, body)
        self.assertTrue(headers["Content-Type"].startswith("application/json"))
        token = json.loads(body)
        self.assertEqual(token["token_type"], "bearer")
        orgs = self.get_json("/api/v8/org.json", token=token["access_token"])
        self.assertEqual([o["slug"] for o in orgs], ["velk-demo", "other-org"])
        courses = self.get_json("/api/v8/core/org/velk-demo/courses", token=token["access_token"])
        self.assertEqual([c["name"] for c in courses], ["python-intro", "python-exam"])

        log = self.logged()
        self.assertEqual([(r["method"], r["path"], r["status"]) for r in log], [
            ("GET", "/api/v8/application/velkterm/credentials", 200),
            ("POST", "/oauth/token", 200),
            ("GET", "/api/v8/org.json", 200),
            ("GET", "/api/v8/core/org/velk-demo/courses", 200)])
        self.assertEqual(log[0]["query_pairs"], [["client", "velkterm"], ["client_version", "1.1.2"]])
        self.assertNotIn("authorization", log[0]["headers"])
        self.assertEqual(log[1]["query"], "")
        self.assertEqual(log[1]["headers"]["authorization"], basic("velk-demo-app", "velk-demo-secret"))
        self.assertEqual(log[1]["form"], [["grant_type", "password"], ["username", "student"],
                                          ["password", "password"]])
        self.assertEqual(log[2]["headers"]["authorization"], "Bearer " + token["access_token"])
        self.assertEqual([r["seq"] for r in log], sorted(r["seq"] for r in log))
        with open(self.log_file, encoding="utf-8") as f:
            file_records = [json.loads(line) for line in f]
        self.assertEqual(file_records[-4:], log)

    def test_refused_logins(self):
        cases = [
            ("wrong password", dict(password="wrong"), 401, "invalid_grant", INVALID_GRANT),
            ("unknown user", dict(username="nobody"), 401, "invalid_grant", INVALID_GRANT),
            ("wrong secret", dict(secret="guess"), 401, "invalid_client", None),
        ]
        for name, args, status, error, description in cases:
            with self.subTest(name):
                got, _, body = self.login(**args)
                self.assertEqual(got, status)
                reply = json.loads(body)
                self.assertEqual(reply["error"], error)
                if description:
                    self.assertEqual(reply["error_description"], description)

    def test_client_credentials_travel_form_encoded(self):
        creds = self.get_json("/api/v8/application/tricky-client/credentials", token=None)
        self.assertEqual(creds["application_id"], "id:with%colon")
        status, _, _ = self.login(client_id=creds["application_id"], secret=creds["secret"])
        self.assertEqual(status, 200)
        raw = "Basic " + base64.b64encode(f"{creds['application_id']}:{creds['secret']}".encode()).decode()
        form = b"grant_type=password&username=student&password=password"
        status, _, body = request(self.base, "/oauth/token", "POST", query="", body=form, headers={
            "Authorization": raw, "Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, json.loads(body)["error"]), (401, "invalid_client"))

    def test_tokens_the_server_did_not_issue_are_refused(self):
        cases = [
            ("made-up token on a public request", "/api/v8/org.json", "made-up", "The access token is invalid"),
            ("made-up token on a login request", "/api/v8/core/org/velk-demo/courses", "made-up",
             "The access token is invalid"),
            ("no token on a login request", "/api/v8/core/courses/101", None, "Authentication required"),
        ]
        for name, path, token, message in cases:
            with self.subTest(name):
                status, _, body = self.get(path, token=token)
                self.assertEqual((status, json.loads(body)), (401, {"error": message}))

    def test_requests_without_client_query_are_refused(self):
        status, _, body = self.get("/api/v8/org.json", query="client=velkterm")
        self.assertEqual((status, json.loads(body)),
                         (400, {"error": "the query must name the client and client_version"}))

    def test_slug_is_one_percent_decoded_segment(self):
        status, _, body = self.get("/api/v8/core/org/velk%2Ddemo/courses")
        self.assertEqual(status, 200, body)
        self.assertEqual(self.logged()[0]["path"], "/api/v8/core/org/velk%2Ddemo/courses")
        status, _, body = self.get("/api/v8/core/org/velk%2Fdemo/courses")
        self.assertEqual((status, json.loads(body)),
                         (404, {"error": "Couldn't find Organization with 'slug'=velk/demo"}))


class CourseData(ServerTest):
    def test_course_exercises_show_deadlines_locks_and_points(self):
        exercises = {e["name"]: e for e in self.get_json("/api/v8/courses/101/exercises")}
        self.assertEqual(list(exercises), ["part00-01_welcome", "part01-01_hello", "part01-02_sum",
                                           "part01-03_locked", "part01-04_disabled"])
        self.assertEqual(exercises["part00-01_welcome"]["awarded_points"], ["0.1"])
        self.assertEqual(exercises["part01-02_sum"]["soft_deadline"], "2031-06-30T23:59:59.000+03:00")
        self.assertEqual([p["name"] for p in exercises["part01-01_hello"]["available_points"]], ["1.1", "1.2"])
        self.assertFalse(exercises["part01-03_locked"]["unlocked"])
        self.assertTrue(exercises["part01-04_disabled"]["disabled"])

    def test_checksum_is_the_sha256_of_the_stable_download(self):
        details = self.get_json("/api/v8/core/exercises/details?ids=1002%2C9999%2C1001")["exercises"]
        self.assertEqual([e["id"] for e in details], [1002, 1001])
        course = self.get_json("/api/v8/core/courses/101")["course"]
        by_id = {e["id"]: e for e in course["exercises"]}
        for entry in details:
            with self.subTest(entry["exercise_name"]):
                first = self.get(f"/api/v8/core/exercises/{entry['id']}/download")
                second = self.get(f"/api/v8/core/exercises/{entry['id']}/download")
                self.assertEqual(first[2], second[2])
                self.assertEqual(hashlib.sha256(first[2]).hexdigest(), entry["checksum"])
                self.assertEqual(by_id[entry["id"]]["checksum"], entry["checksum"])
        names = zipfile.ZipFile(io.BytesIO(self.get("/api/v8/core/exercises/1002/download")[2])).namelist()
        self.assertEqual(names, ["src/", "src/hello.py", "test/", "test/__init__.py", "test/test_hello.py",
                                 "velk/", "velk/__init__.py", "velk/__main__.py", "velk/hmac_writer.py",
                                 "velk/points.py"])

    def test_ids_are_strict_decimal(self):
        for path in ["/api/v8/core/courses/0101", "/api/v8/core/courses/4294967296", "/api/v8/core/courses/x"]:
            with self.subTest(path):
                self.assertEqual(self.get(path)[0], 404)
        status, _, body = self.get("/api/v8/core/exercises/details?ids=1,,2")
        self.assertEqual((status, json.loads(body)), (400, {"error": 'invalid exercise id ""'}))
        self.assertEqual(self.get_json("/api/v8/core/exercises/details?ids="), {"exercises": []})

    def test_old_submission_is_listed_only_for_its_user_and_downloads(self):
        mine = self.get_json("/api/v8/exercises/1002/users/current/submissions")
        self.assertEqual([s["id"] for s in mine], [500])
        self.assertEqual(len(mine[0]), 24)
        self.assertEqual(self.get_json("/api/v8/exercises/1002/users/current/submissions", token="ada-preset-token"),
                         [])
        archive = zipfile.ZipFile(io.BytesIO(self.get("/api/v8/core/submissions/500/download")[2]))
        self.assertIn("Hello, {name}!", archive.read("src/hello.py").decode())
        self.assertEqual(self.get("/api/v8/core/submissions/500/download", token="ada-preset-token")[0], 404)


class Submissions(ServerTest):
    def post(self, exercise_id, parts, token="student-preset-token"):
        body, content_type = multipart(parts)
        return request(self.base, f"/api/v8/core/exercises/{exercise_id}/submissions", "POST", body=body,
                       headers={"Content-Type": content_type, "Authorization": "Bearer " + token})

    def test_submission_is_stored_and_walks_its_script(self):
        archive = zip_of({"src/hello.py": "def greet(name):\n    return f'Hello, {name}!'\n"})
        status, _, body = self.post(1002, [("submission[file]", archive, "submission.zip"),
                                           ("error_msg_locale", "fin", None)])
        self.assertEqual(status, 200, body)
        reply = json.loads(body)
        self.assertEqual(reply["paste_url"], "")
        sub_id = int(reply["submission_url"].rsplit("/", 1)[1])
        self.assertEqual(reply["show_submission_url"], f"{self.base}/submissions/{sub_id}")

        path = urllib.parse.urlparse(reply["submission_url"]).path
        replies = [self.get_json(path) for _ in range(5)]
        self.assertEqual([r.get("sandbox_status") for r in replies[:3]],
                         ["created", "sending_to_sandbox", "processing_on_sandbox"])
        self.assertEqual(replies[3], replies[4])
        self.assertEqual(replies[3]["status"], "ok")
        self.assertEqual(replies[3]["points"], ["1.1", "1.2"])
        self.assertEqual(replies[3]["solution_url"], f"{self.base}/exercises/1002/solution")
        self.assertEqual(len(replies[3]), 23)

        posted = [r for r in self.logged() if r["method"] == "POST"][0]
        self.assertEqual([(p["name"], p["filename"]) for p in posted["parts"]],
                         [("submission[file]", "submission.zip"), ("error_msg_locale", "")])
        self.assertEqual(posted["parts"][1]["value"], "fin")
        with open(os.path.join(self.submissions, f"{sub_id}.zip"), "rb") as f:
            self.assertEqual(f.read(), archive)
        self.assertEqual(self.get(f"/api/v8/core/submissions/{sub_id}/download")[2], archive)
        exercises = {e["id"]: e for e in self.get_json("/api/v8/courses/101/exercises")}
        self.assertEqual(exercises[1002]["awarded_points"], ["1.1", "1.2"])
        listed = self.get_json("/api/v8/exercises/1002/users/current/submissions")
        self.assertEqual([s["id"] for s in listed], [500, sub_id])

    def test_paste_and_hidden_exam(self):
        archive = zip_of({"src/double.py": "def double(n):\n    return 2 * n\n"})
        status, _, body = self.post(2001, [("submission[file]", archive, "submission.zip"), ("paste", "1", None),
                                           ("message_for_paste", "why?\n", None)])
        self.assertEqual(status, 200, body)
        reply = json.loads(body)
        self.assertTrue(reply["paste_url"].startswith(self.base + "/paste/"))
        status = self.get_json(urllib.parse.urlparse(reply["submission_url"]).path)
        self.assertEqual(status, {"status": "hidden", "sandbox_status": "created"})
        stored = json.loads(request(self.base, "/__fake/submissions", query="")[2])[-1]
        self.assertEqual((stored["paste"], stored["message_for_paste"]), (True, "why?\n"))

    def test_refused_submissions(self):
        good = ("submission[file]", zip_of({"a.txt": "a"}), "submission.zip")
        cases = [
            ("locked exercise", 1004, [good], 403, "Exercise is locked"),
            ("disabled exercise", 1005, [good], 403, "Exercise is disabled"),
            ("no file part", 1002, [("paste", "1", None)], 400,
             "param is missing or the value is empty: submission[file]"),
            ("not a zip", 1002, [("submission[file]", b"plain text", "submission.zip")], 400,
             "submission[file] is not a zip archive"),
            ("unknown exercise", 9999, [good], 404, "Couldn't find Exercise with 'id'=9999"),
        ]
        for name, exercise_id, parts, status, message in cases:
            with self.subTest(name):
                got, _, body = self.post(exercise_id, parts)
                self.assertEqual((got, json.loads(body)), (status, {"error": message}))


class Faults(ServerTest):
    def test_status_fault_hits_count_times(self):
        self.add_fault(path="/api/v8/org.json", status=503, count=2)
        statuses = [self.get("/api/v8/org.json")[0] for _ in range(3)]
        self.assertEqual(statuses, [503, 503, 200])
        self.assertEqual(self.get("/api/v8/org.json")[2][:1], b"[")
        log = self.logged()
        self.assertEqual(log[0]["fault"]["status"], 503)
        self.assertIsNone(log[2]["fault"])

    def test_body_faults(self):
        self.add_fault(path="/api/v8/core/org/*/courses", method="GET", status=404,
                       body='{"error":"old","obsolete_client":true}')
        status, _, body = self.get("/api/v8/core/org/velk-demo/courses")
        self.assertEqual((status, json.loads(body)), (404, {"error": "old", "obsolete_client": True}))

        self.add_fault(path="/api/v8/org.json", malformed=True)
        body = self.get("/api/v8/org.json")[2]
        with self.assertRaises(json.JSONDecodeError):
            json.loads(body)
        self.assertEqual(body + b"]", self.get("/api/v8/org.json")[2])

        # A null content type sends the body without any Content-Type header.
        self.add_fault(path="/api/v8/org.json", body='{"a": 1}', content_type=None)
        status, headers, body = self.get("/api/v8/org.json")
        self.assertEqual((status, body, headers.get("Content-Type")), (200, b'{"a": 1}', None))
        self.add_fault(path="/api/v8/org.json", status=401, body="no", content_type=None, truncate_after=100)
        status, headers, body = self.get("/api/v8/org.json")
        self.assertEqual((status, body, headers.get("Content-Type")), (401, b"no", None))

    def test_truncated_body_closes_the_connection_early(self):
        self.add_fault(path="/api/v8/core/exercises/*/download", truncate_after=10)
        host, port = self.base.removeprefix("http://").split(":")
        conn = http.client.HTTPConnection(host, int(port), timeout=10)
        conn.request("GET", "/api/v8/core/exercises/1001/download?" + CLIENT_QUERY,
                      headers={"Authorization": "Bearer student-preset-token"})
        resp = conn.getresponse()
        with self.assertRaises(http.client.IncompleteRead) as raised:
            resp.read()
        self.assertEqual(len(raised.exception.partial), 10)
        conn.close()

    def test_redirect_fault_is_followed_once(self):
        target = f"{self.base}/api/v8/org.json?{CLIENT_QUERY}&again=1"
        self.add_fault(path="/api/v8/org.json", status=302, body="", headers={"Location": target})
        self.assertEqual(self.get("/api/v8/org.json")[0], 200)
        log = self.logged()
        self.assertEqual([(r["status"], r["query"].endswith("again=1")) for r in log], [(302, False), (200, True)])
        self.assertEqual(log[0]["fault"]["headers"], {"Location": target})

    def test_delay_fault(self):
        self.add_fault(path="/api/v8/org.json", delay_ms=300)
        start = time.monotonic()
        self.assertEqual(self.get("/api/v8/org.json")[0], 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.3)

    def test_bad_faults_are_refused(self):
        cases = [
            ({"status": 500}, 'a fault needs a "path"'),
            ({"path": "/x", "stauts": 500}, 'unknown fault key "stauts"'),
            ({"path": "/x", "count": 0}, 'fault key "count": expected a positive count, or -1 for every request'),
        ]
        for fault, message in cases:
            with self.subTest(message):
                status, _, body = request(self.base, "/__fake/fault", "POST", query="",
                                          body=json.dumps(fault).encode())
                self.assertEqual((status, json.loads(body)), (400, {"error": message}))


class StartUp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="fake-course-server-test-")
        self.addCleanup(self.tmp.cleanup)

    def scenario(self, text, dirs=()):
        root = os.path.join(self.tmp.name, "scenario")
        os.makedirs(root, exist_ok=True)
        for d in dirs:
            os.makedirs(os.path.join(root, d), exist_ok=True)
        with open(os.path.join(root, "scenario.json"), "w", encoding="utf-8") as f:
            f.write(text)
        return root

    def test_sigterm_stops_the_server_that_delays_every_request(self):
        proc, base = start_server(SAMPLE, self.tmp.name, "--delay-ms", "200")
        start = time.monotonic()
        self.assertEqual(request(base, "/api/v8/org.json")[0], 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.2)
        proc.terminate()
        self.assertEqual(proc.wait(10), 0)
        proc.stdout.close()
        proc.stderr.close()

    def test_end_of_standard_input_stops_the_server_when_asked(self):
        with tempfile.TemporaryDirectory() as tmp:
            proc = subprocess.Popen(
                [SERVER, "--scenario", SAMPLE, "--port", "0", "--stop-on-stdin-eof"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=tmp)
            try:
                self.assertTrue(proc.stdout.readline().startswith("listening on 127.0.0.1:"))
                proc.stdin.close()
                self.assertEqual(proc.wait(10), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
                proc.stderr.close()

    def test_broken_scenarios_name_the_fault(self):
        org = '{"name": "O", "slug": "o"}'
        course = '{"id": 1, "organization": "o", "name": "c", "exercises": [%s]}'
        cases = [
            ("{", "line 1 column 2: expected a string key"),
            ('{"users": [], "usres": []}', 'unknown key "usres"'),
            ('{"organizations": [%s], "courses": [%s]}' % (org, course % '{"id": -1, "name": "e", "directory": "e"}'),
             "courses[0].exercises[0].id: expected a u32"),
            ('{"organizations": [%s], "courses": [%s]}' % (org, course % '{"id": 1, "name": "e", "directory": "../e"}'),
             "courses[0].exercises[0].directory: a path may not climb out of the scenario"),
            ('{"organizations": [%s], "courses": [%s]}' % (org, course % '{"id": 1, "name": "e", "directory": "f"}'),
             "courses[0].exercises[0].directory: no directory "),
            ('{"organizations": [%s], "courses": [%s]}' % (
                org, course % '{"id": 1, "name": "e", "directory": "e"}, {"id": 1, "name": "f", "directory": "e"}'),
             "courses[0].exercises[1].id: exercise id 1 is used twice"),
            ('{"courses": [%s]}' % (course % ""), "courses[0].organization: no organisation has this slug"),
            ('{"faults": [{"path": "/x", "status": 99}]}',
             'faults[0]: fault key "status": expected a status from 100 to 599'),
        ]
        for text, message in cases:
            with self.subTest(message):
                root = self.scenario(text, dirs=["e"])
                done = subprocess.run([SERVER, "--scenario", root, "--port", "0"], capture_output=True, text=True,
                                      timeout=10)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertIn("scenario.json: " + message, done.stderr)


class PythonRunner(unittest.TestCase):
    """The sample's Python test runner, run on an exercise as downloaded."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="fake-course-server-test-")
        cls.proc, cls.base = start_server(SAMPLE, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.proc, cls.base)
        cls.tmp.cleanup()

    def exercise(self, exercise_id):
        status, _, body = request(self.base, f"/api/v8/core/exercises/{exercise_id}/download",
                                  headers={"Authorization": "Bearer student-preset-token"})
        self.assertEqual(status, 200)
        target = tempfile.mkdtemp(dir=self.tmp.name)
        zipfile.ZipFile(io.BytesIO(body)).extractall(target)
        return target

    def run_tests(self, directory, secret=None):
        args = [sys.executable, "-m", "velk"] + (["--wait-for-secret"] if secret else [])
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        subprocess.run(args, cwd=directory, input=secret, capture_output=True, timeout=60, env=env)
        with open(os.path.join(directory, ".velk_test_results.json"), "rb") as f:
            data = f.read()
        return data, json.loads(data)

    def test_results_and_hmac(self):
        directory = self.exercise(1002)
        secret = b"A" * 16 + b"z9" * 8
        data, results = self.run_tests(directory, secret)
        self.assertEqual([(r["name"], r["passed"], r["points"]) for r in results], [
            ("test.test_hello.TestHello.test_greets_anyone", False, ["1.1", "1.2"]),
            ("test.test_hello.TestHello.test_greets_by_name", False, ["1.1"])])
        self.assertEqual(results[1]["message"], "'' != 'Hello, Ada!'\n+ Hello, Ada!")
        self.assertTrue(all("\n" not in line for line in results[1]["backtrace"]))
        with open(os.path.join(directory, ".velk_test_results.hmac.sha256"), encoding="ascii") as f:
            self.assertEqual(f.read(), hmac.new(secret, data, hashlib.sha256).hexdigest())

        with open(os.path.join(directory, "src", "hello.py"), "w", encoding="utf-8") as f:
            f.write("def greet(name):\n    return f'Hello, {name}!'\n")
        _, results = self.run_tests(directory, secret)
        self.assertEqual([r["passed"] for r in results], [True, True])

    def test_without_secret_no_hmac_is_written(self):
        directory = self.exercise(1003)
        _, results = self.run_tests(directory)
        self.assertEqual([(r["name"].rsplit(".", 1)[1], r["passed"]) for r in results],
                         [("test_empty_list", True), ("test_numbers", False)])
        self.assertFalse(os.path.exists(os.path.join(directory, ".velk_test_results.hmac.sha256")))


if __name__ == "__main__":
    SERVER, SAMPLE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
