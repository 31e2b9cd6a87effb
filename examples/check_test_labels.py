#!/usr/bin/env python3
"""Checks that the test labels the README and the CI script name are labels of the build's
tests: a -L or -LE that no test's label matches selects, or leaves out, nothing.

    check_test_labels.py [--with-list] CTEST BUILD_DIR FILE...

ctest takes the argument of -L and -LE as a regular expression, which selects every label
it matches anywhere. A bare name ("-L vistrel") must be a label; a quoted one
("-L '^vistrel$'") must match one. With --with-list (for a build of every part, the
benchmarks included), the names the README lists after "The labels are" must be the
build's labels, every one of them. Prints one line per problem and exits 1 when there is
any.
"""

import re
import subprocess
import sys


def build_labels(ctest, build_dir):
    out = subprocess.run([ctest, "--test-dir", build_dir, "--print-labels"], capture_output=True,
                         text=True, check=True).stdout
    return set(re.findall(r"^  (\S+)$", out.split("All Labels:", 1)[1], re.M))


def named_labels(text):
    """(label or pattern, is a pattern, where) of every -L and -LE of the text."""
    names = []
    for m in re.finditer(r"(?<![\w-])-LE? +(?:'([^'\s]+)'|\"([^\"\s]+)\"|`?([\w-]+))", text):
        pattern = m.group(1) or m.group(2)
        names.append((pattern or m.group(3), pattern is not None, m.group(0)))
    return names


def listed_labels(text):
    """The labels of the README's list, or None without one."""
    listed = re.search(r"The labels are (.*?)\.\n", text, re.S)
    return None if listed is None else re.findall(r"`([a-z][\w-]*)`", listed.group(1))


def problems_of(text, known, with_list):
    problems = []
    for name, is_pattern, where in named_labels(text):
        if is_pattern:
            try:
                matched = [label for label in known if re.search(name, label)]
            except re.error as e:
                problems.append("\"%s\": not a regular expression (%s)" % (where, e))
                continue
            if not matched:
                problems.append("\"%s\": no label matches %s" % (where, name))
        elif name not in known:
            problems.append("\"%s\": no test has the label %s" % (where, name))
    listed = listed_labels(text) if with_list else None
    if listed is not None:
        problems += ["\"The labels are ...\": no test has the label %s" % n for n in listed if n not in known]
        problems += ["\"The labels are ...\" leaves out the label %s" % n for n in sorted(known - set(listed))]
    return problems


def main(ctest, build_dir, files, with_list):
    known = build_labels(ctest, build_dir)
    count = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            for problem in problems_of(f.read(), known, with_list):
                count += 1
                print("%s: %s" % (path, problem))
    if not count:
        print("every label named is a label of the tests (%d labels)" % len(known))
    return 1 if count else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    with_list = args[:1] == ["--with-list"]
    if with_list:
        args = args[1:]
    sys.exit(main(args[0], args[1], args[2:], with_list))
