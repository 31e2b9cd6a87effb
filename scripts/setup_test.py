#!/usr/bin/env python3
"""scripts/setup where another process holds a lock of the package tools (a second setup,
or the system's automatic updates just after boot). It runs with stand-ins for apt-get,
dpkg-query, sudo and cmake first on the PATH: every package is missing, apt-get answers as a
held lock makes it answer for as many tries as a case says, and nothing is built."""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HELD = ("E: Could not get lock /var/lib/apt/lists/lock. It is held by process 2912 (apt-get)\n"
        "E: Unable to lock directory /var/lib/apt/lists/\n")

# apt-get: appends its arguments to $STUB_DIR/calls; the first $LOCKED_TRIES tries of
# `update` find the lock held, one that $FAILS names fails otherwise.
APT_GET = r"""#!/bin/sh
echo "$*" >> "$STUB_DIR/calls"
for arg in "$@"; do case $arg in update|install) verb=$arg ;; esac; done
tries=$(grep -c -w "$verb" "$STUB_DIR/calls")
if [ "$verb" = update ] && [ "$tries" -le "$LOCKED_TRIES" ]; then
    printf '%s' "$HELD" >&2
    exit 100
fi
if [ "$verb" = "$FAILS" ]; then
    echo "E: Some index files failed to download." >&2
    exit 100
fi
echo "Reading package lists..."
"""
STUBS = {
    "apt-get": APT_GET,
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "cmake": '#!/bin/sh\necho "$*" >> "$STUB_DIR/cmake-calls"\n',
}


class PackageLockTest(unittest.TestCase):
    def setup(self, locked_tries, lock_wait, fails=""):
        """Runs scripts/setup as root would (no sudo); returns its status, standard error
        and the stand-ins' calls."""
        with tempfile.TemporaryDirectory() as stubs:
            for name, text in STUBS.items():
                path = os.path.join(stubs, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, stat.S_IRWXU)
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], STUB_DIR=stubs,
                       LOCKED_TRIES=str(locked_tries), FAILS=fails, HELD=HELD,
                       SETUP_LOCK_WAIT=str(lock_wait), SETUP_SKIP_DEMO="1",
                       BUILD_DIR=os.path.join(stubs, "build"))
            result = subprocess.run(["bash", os.path.join(ROOT, "scripts", "setup")], env=env,
                                    capture_output=True, text=True, timeout=300)
            calls = {}
            for name in ("calls", "cmake-calls"):
                path = os.path.join(stubs, name)
                calls[name] = open(path).read().splitlines() if os.path.exists(path) else []
        return result.returncode, result.stderr, calls

    def test_the_lock_is_waited_for_a_bounded_time(self):
        waiting = ("setup: waiting up to %d s for the package lock (Could not get lock "
                   "/var/lib/apt/lists/lock. It is held by process 2912 (apt-get))\n")
        # (what, tries that find the lock held, the bound, status, what setup says first on
        # its error stream, updates tried, builds)
        cases = [
            ("the lock freed after two tries", 2, 600, 0, waiting % 600, 3, 2),
            ("the lock held past the bound", 1000, 2, 1,
             waiting % 2 + "setup: failed: the package lock was still held after 2 s (Could not "
             "get lock /var/lib/apt/lists/lock. It is held by process 2912 (apt-get))\n", None, 0),
            ("another failure, not waited for", 0, 600, 1,
             "E: Some index files failed to download.\n", 1, 0),
        ]
        for what, locked, bound, status, said, updates, builds in cases:
            with self.subTest(what):
                fails = "update" if what.startswith("another") else ""
                code, stderr, calls = self.setup(locked, bound, fails)
                self.assertEqual(code, status, stderr)
                self.assertTrue(stderr.startswith(said), stderr)
                tried = [call for call in calls["calls"] if call.split()[-2:] == ["update", "-q"]]
                if updates is not None:
                    self.assertEqual(len(tried), updates, calls)
                self.assertEqual(len(calls["cmake-calls"]), builds, calls)
                # Once the lock is free, the packages are installed.
                installs = [call for call in calls["calls"] if " install " in call]
                self.assertEqual(len(installs), 1 if status == 0 else 0, calls)


if __name__ == "__main__":
    unittest.main(verbosity=1)
