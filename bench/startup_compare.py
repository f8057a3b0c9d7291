#!/usr/bin/env python3
"""Whole-process start-up of velk beside /bin/true, in one run.

usage: startup_compare.py VELK [RUNS]

Runs each command RUNS times (default 200), alternating, in a throw-away
settings folder, and prints the median wall time and the ratio to /bin/true.
The "logged in" rows list the courses of test mode's login (a second
settings folder holds it), the others stop at the missing login. The last
two give the root address as an IP address, which is parsed without libcurl
as a host name is.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main() -> int:
    velk = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env.update(VELKIT_CONFIG_DIR=os.path.join(tmp, "config"),
                   VELKIT_DEFAULT_PROJECTS_DIR=os.path.join(tmp, "projects"),
                   XDG_CONFIG_HOME=tmp, XDG_DATA_HOME=tmp, XDG_CACHE_HOME=tmp)
        env.pop("VELK_LOG", None)
        logged_in = dict(env, VELKIT_CONFIG_DIR=os.path.join(tmp, "config-logged-in"))
        settings = os.path.join(logged_in["VELKIT_CONFIG_DIR"], "velk-velkterm")
        os.makedirs(settings)
        with open(os.path.join(settings, "config.toml"), "w", encoding="utf-8") as f:
            f.write(f'projects_dir = "{os.path.join(tmp, "projects")}"\n'
                    'organization = "test"\ntest_login = "velk-test-user"\n')
        commands = {
            "/bin/true": (["/bin/true"], env),
            "velk --version": ([velk, "--version"], env),
            "velk --testmode courses": ([velk, "--testmode", "courses"], env),
            "  ... logged in": ([velk, "--testmode", "courses"], logged_in),
            "  ... IPv4 root address": ([velk, "--testmode", "courses"],
                                        dict(logged_in, VELKIT_VELK_ROOT_URL="http://127.0.0.1:8080/")),
            "  ... IPv6 root address": ([velk, "--testmode", "courses"],
                                        dict(logged_in, VELKIT_VELK_ROOT_URL="http://[::1]:8080/")),
        }
        times = {name: [] for name in commands}
        for _ in range(runs):
            for name, (argv, argv_env) in commands.items():
                start = time.perf_counter()
                subprocess.run(argv, env=argv_env, cwd=tmp, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
                times[name].append(time.perf_counter() - start)
    base = statistics.median(times["/bin/true"])
    for name, samples in times.items():
        median = statistics.median(samples)
        print(f"{name:28} {median * 1000:7.2f} ms  {median / base:5.2f}x /bin/true")
    return 0


if __name__ == "__main__":
    sys.exit(main())
