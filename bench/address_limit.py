"""How a command ends under an address-space limit, for the memory benchmarks."""

import subprocess


def under_limit(argv, limit, cwd=None, env=None):
    """Runs the command under `prlimit --as=LIMIT`; its exit code, or the signal that killed it."""
    done = subprocess.run(["prlimit", f"--as={limit}", "--", *map(str, argv)], cwd=cwd, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode < 0:
        return f"killed by signal {-done.returncode}"
    if done.returncode in (134, 139):
        return f"aborted ({done.returncode})"
    return f"exit {done.returncode}"
