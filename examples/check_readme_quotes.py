#!/usr/bin/env python3
"""Checks that the code blocks a Markdown file quotes from source files still match them.

A quoted block is a fenced code block whose opening fence comes right after the line

    <!-- quoted from PATH -->

(PATH relative to the root directory). Its lines must be the file's text or a run of
consecutive lines of it, byte for byte. Files named with --require must be quoted at
least once.

    check_readme_quotes.py README.md ROOT [--require PATH ...]

Prints one line per problem and exits 1 when there is any, else prints how many blocks
were checked and exits 0.
"""

import argparse
import os
import re
import sys

MARKER = re.compile(r"^<!-- quoted from (\S+) -->$")
FENCE = re.compile(r"^(```+|~~~+)")


def quoted_blocks(text):
    """(path, block lines, line number of the marker) of every quoted block, and the
    problems of markers that do not introduce one."""
    lines = text.split("\n")
    blocks, problems = [], []
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        if not marker:
            i += 1
            continue
        where = i + 1
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            problems.append("line %d: the quote of %s is not followed by a code block" % (where, marker.group(1)))
            i += 1
            continue
        end = i + 2
        while end < len(lines) and not lines[end].startswith(fence.group(1)):
            end += 1
        if end == len(lines):
            problems.append("line %d: the code block quoting %s is not closed" % (where, marker.group(1)))
            break
        blocks.append((marker.group(1), lines[i + 2:end], where))
        i = end + 1
    return blocks, problems


def find_excerpt(block, source):
    """Whether `block` is a run of consecutive lines of `source`; else the first line of
    the block that no candidate run reaches, as (index in block, text)."""
    if not block:
        return None
    best = 0
    for start in range(len(source)):
        n = 0
        while n < len(block) and start + n < len(source) and source[start + n] == block[n]:
            n += 1
        if n == len(block):
            return None
        best = max(best, n)
    return best, block[best]


def check(readme_text, read_file, required=()):
    """Problems of the quoted blocks of `readme_text`; read_file(path) gives a file's
    text or None when it cannot be read. Returns (problems, number of blocks)."""
    blocks, problems = quoted_blocks(readme_text)
    quoted = set()
    for path, block, where in blocks:
        quoted.add(path)
        text = read_file(path)
        if text is None:
            problems.append("line %d: %s cannot be read" % (where, path))
            continue
        miss = find_excerpt(block, text.rstrip("\n").split("\n"))
        if miss is not None:
            problems.append("line %d: the block quoting %s differs from it at its line %d: %r" %
                            (where, path, miss[0] + 1, miss[1]))
    for path in required:
        if path not in quoted:
            problems.append("%s is not quoted" % path)
    return problems, len(blocks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("readme")
    parser.add_argument("root")
    parser.add_argument("--require", nargs="*", default=[], help="files that must be quoted")
    args = parser.parse_args()

    def read_file(path):
        try:
            with open(os.path.join(args.root, path), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    with open(args.readme, encoding="utf-8") as f:
        problems, count = check(f.read(), read_file, args.require)
    for p in problems:
        print("%s: %s" % (args.readme, p))
    if problems:
        return 1
    print("%s: %d quoted blocks match their files" % (args.readme, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
