#!/usr/bin/env python3
"""Runs the command samples of Markdown files and compares what they print with what the
files show.

A sample is a fenced code block whose first line begins with "$ ". Each line beginning
with "$ " is a command (with the lines after it while it ends in a backslash); the lines
after a command, up to the next one, are what it prints (standard output and standard
error, as a terminal shows them). The samples of each file run in the file's order, in one
shell (what a command sets holds for the next) that starts in a scratch folder of its own,
as a reader runs them from a folder outside the source tree: with "src" the source tree,
"build" the build tree and the build's programs first on the PATH. Commands read nothing
from standard input unless they say so.

    check_readme_samples.py SOURCE_DIR BUILD_DIR MARKDOWN... [--needs PROGRAM ...]

Exits 77 (skipped) when a program named with --needs is not on the PATH, except under
CI=true; 1 when a sample prints something else; else 0.
"""

import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time


def samples(text):
    """(command, expected output) pairs of every sample block, in order."""
    pairs = []
    for block in re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.M | re.S):
        if not block.startswith("$ "):
            continue
        lines = block.split("\n")[:-1]
        i = 0
        while i < len(lines):
            command = lines[i][2:]
            while command.endswith("\\") and i + 1 < len(lines):
                i += 1
                command += "\n" + lines[i]
            i += 1
            output = []
            while i < len(lines) and not lines[i].startswith("$ "):
                output.append(lines[i] + "\n")
                i += 1
            pairs.append((command, "".join(output)))
    return pairs


class Shell:
    """One bash process that runs commands one after another, as a terminal does: what one
    command sets (a variable, the folder) holds for the next."""

    def __init__(self, cwd, env):
        self.process = subprocess.Popen(["bash", "--norc", "--noprofile"], cwd=cwd, env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.process.stdin.write(b"exec 2>&1\n")
        self.count = 0

    def run(self, command, timeout=300):
        """What the command prints (standard output and error), or None when it does not
        end within `timeout` seconds."""
        self.count += 1
        mark = "--- sample %d of %d ended ---" % (self.count, os.getpid())
        # The command reads nothing from the shell's input: that is where its commands come from.
        script = "{ %s\n} </dev/null\nprintf '%%s\\n' '%s'\n" % (command, mark)
        self.process.stdin.write(script.encode())
        self.process.stdin.flush()
        out, end = b"", mark.encode() + b"\n"
        deadline = time.monotonic() + timeout
        while not out.endswith(end):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return None
            out += chunk
        return out[:-len(end)].decode(errors="replace")

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run_file(path, env):
    """Runs the samples of one file; returns (number run, number that printed otherwise)."""
    with open(path, encoding="utf-8") as f:
        pairs = samples(f.read())
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        shell = Shell(work, env)
        try:
            for command, expected in pairs:
                printed = shell.run(command)
                if printed is None:
                    print("%s:\n$ %s\n--- did not end" % (path, command))
                    return len(pairs), failures + 1
                if printed != expected:
                    failures += 1
                    print("%s:\n$ %s\n--- the file shows:\n%s--- it prints:\n%s" % (path, command, expected, printed))
        finally:
            shell.close()
    return len(pairs), failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("source")
    parser.add_argument("build")
    parser.add_argument("markdown", nargs="+")
    parser.add_argument("--needs", nargs="*", default=[], help="programs the samples run")
    args = parser.parse_args()
    source, build = os.path.abspath(args.source), os.path.abspath(args.build)
    env = dict(os.environ, LC_ALL="C", src=source, build=build,
               PATH=os.path.join(build, "bin") + os.pathsep + os.environ.get("PATH", ""))
    missing = [p for p in args.needs if shutil.which(p, path=env["PATH"]) is None]
    if missing:
        print("not installed: " + " ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    total = failures = 0
    for path in args.markdown:
        count, failed = run_file(path, env)
        total += count
        failures += failed
    if total == 0:
        print("no samples found in " + " ".join(args.markdown))
        return 1
    print("%d of %d sample commands print what the files show" % (total - failures, total))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
