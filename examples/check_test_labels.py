#!/usr/bin/env python3
"""Checks that the test labels the README and the CI script name are labels of the build's
tests: a -L or -LE with a label that no test carries selects, or leaves out, nothing.

    check_test_labels.py CTEST BUILD_DIR FILE...

Looks at every "-L NAME" and "-LE NAME" in the files, and at the names the README lists
after "The labels are". Prints one line per unknown label and exits 1 when there is any.
"""

import re
import subprocess
import sys


def build_labels(ctest, build_dir):
    out = subprocess.run([ctest, "--test-dir", build_dir, "--print-labels"], capture_output=True,
                         text=True, check=True).stdout
    return set(re.findall(r"^  (\S+)$", out.split("All Labels:", 1)[1], re.M))


def named_labels(text):
    names = [(m.group(1), m.group(0)) for m in re.finditer(r"(?<![\w-])-LE? +`?([\w-]+)", text)]
    listed = re.search(r"The labels are (.*?)\.\n", text, re.S)
    if listed:
        names += [(name, "The labels are ...") for name in re.findall(r"`([a-z][\w-]*)`", listed.group(1))]
    return names


def main(ctest, build_dir, files):
    known = build_labels(ctest, build_dir)
    problems = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            for name, where in named_labels(f.read()):
                if name not in known:
                    problems += 1
                    print("%s: \"%s\": no test has the label %s" % (path, where, name))
    if not problems:
        print("every label named is a label of the tests (%d labels)" % len(known))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
