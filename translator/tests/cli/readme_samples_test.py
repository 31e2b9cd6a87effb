#!/usr/bin/env python3
"""Runs the command samples of the README's ostrel section and compares what they print
with what the README shows.

A sample is a fenced block whose lines beginning with "$ " are commands; the lines after a
command, up to the next one, are what it prints (standard output and standard error, as a
terminal shows them). The samples run in the README's order, in one scratch folder that
looks like the top of the source tree: "translator" is the source's, "build/bin" holds the
built programs.

Usage: readme_samples_test.py README SOURCE_DIR PROGRAM_DIR
"""

import os
import re
import subprocess
import sys
import tempfile


def section(text, title):
    """The text of the README section headed `title`, up to the next heading of its level."""
    start = text.index("\n" + title + "\n")
    level = title.split(" ")[0]
    end = text.find("\n" + level + " ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def samples(text):
    """(command, expected output) pairs of every sample block, in order."""
    pairs = []
    for block in re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.M | re.S):
        if not block.startswith("$ "):
            continue
        for chunk in re.split(r"^\$ ", block, flags=re.M)[1:]:
            command, _, output = chunk.partition("\n")
            pairs.append((command, output))
    return pairs


def main(readme, source_dir, program_dir):
    with open(readme, encoding="utf-8") as f:
        pairs = samples(section(f.read(), "### ostrel"))
    if not pairs:
        print("no samples found in the ostrel section of " + readme)
        return 1
    failures = 0
    env = dict(os.environ, LC_ALL="C")
    with tempfile.TemporaryDirectory() as work:
        os.symlink(os.path.join(source_dir, "translator"), os.path.join(work, "translator"))
        os.mkdir(os.path.join(work, "build"))
        os.symlink(program_dir, os.path.join(work, "build", "bin"))
        for command, expected in pairs:
            result = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=120)
            printed = result.stdout.decode(errors="replace")
            if printed != expected:
                failures += 1
                print("$ %s\n--- the README shows:\n%s--- it prints:\n%s" %
                      (command, expected, printed))
    print("%d of %d sample commands print what the README shows" %
          (len(pairs) - failures, len(pairs)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*[os.path.abspath(arg) for arg in sys.argv[1:4]]))
