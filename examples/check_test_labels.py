#!/usr/bin/env python3
"""Checks that the test labels the README and the CI script name are labels of the build's
tests: a -L or -LE with a label that no test carries selects, or leaves out, nothing.

    check_test_labels.py [--with-list] CTEST BUILD_DIR FILE...

Looks at every "-L NAME" and "-LE NAME" in the files and, with --with-list (for a build
of every part, the benchmarks included), at the names the README lists after "The labels
are". Prints one line per unknown label and exits 1 when there is any.
"""

import re
import subprocess
import sys


def build_labels(ctest, build_dir):
    out = subprocess.run([ctest, "--test-dir", build_dir, "--print-labels"], capture_output=True,
                         text=True, check=True).stdout
    return set(re.findall(r"^  (\S+)$", out.split("All Labels:", 1)[1], re.M))


def named_labels(text, with_list):
    names = [(m.group(1), m.group(0)) for m in re.finditer(r"(?<![\w-])-LE? +`?([\w-]+)", text)]
    listed = re.search(r"The labels are (.*?)\.\n", text, re.S) if with_list else None
    if listed:
        names += [(name, "The labels are ...") for name in re.findall(r"`([a-z][\w-]*)`", listed.group(1))]
    return names


def main(ctest, build_dir, files, with_list):
    known = build_labels(ctest, build_dir)
    problems = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            for name, where in named_labels(f.read(), with_list):
                if name not in known:
                    problems += 1
                    print("%s: \"%s\": no test has the label %s" % (path, where, name))
    if not problems:
        print("every label named is a label of the tests (%d labels)" % len(known))
    return 1 if problems else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    with_list = args[:1] == ["--with-list"]
    if with_list:
        args = args[1:]
    sys.exit(main(args[0], args[1], args[2:], with_list))
