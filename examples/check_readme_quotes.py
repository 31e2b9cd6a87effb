#!/usr/bin/env python3
"""Checks that the code blocks Markdown files quote from source files still match them.

A quoted block is a fenced code block whose opening fence comes right after one of the lines

    <!-- quoted from PATH -->
    <!-- excerpt of PATH -->

(PATH relative to the root directory). After "quoted from" the block must be the whole
file, byte for byte: a reader may paste it and build it. After "excerpt of" it must be a
run of consecutive lines of the file, and the reader must be told so: the paragraph
before the marker names PATH and says "excerpt". Files named with --require must be
quoted at least once, in any of the files.

    check_readme_quotes.py ROOT MARKDOWN... [--require PATH ...]

Prints one line per problem and exits 1 when there is any, else prints how many blocks
were checked and exits 0.
"""

import argparse
import os
import re
import sys

MARKER = re.compile(r"^<!-- (quoted from|excerpt of) (\S+) -->$")
FENCE = re.compile(r"^(```+|~~~+)")


def quoted_blocks(text):
    """(path, whole, block lines, line number of the marker, paragraph before the marker)
    of every quoted block, and the problems of markers that do not introduce one."""
    lines = text.split("\n")
    blocks, problems = [], []
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        if not marker:
            i += 1
            continue
        where = i + 1
        whole, path = marker.group(1) == "quoted from", marker.group(2)
        fence = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not fence:
            problems.append("line %d: the quote of %s is not followed by a code block" % (where, path))
            i += 1
            continue
        end = i + 2
        while end < len(lines) and not lines[end].startswith(fence.group(1)):
            end += 1
        if end == len(lines):
            problems.append("line %d: the code block quoting %s is not closed" % (where, path))
            break
        # The paragraph before the marker: its lines of text back to a blank line.
        last = i - 1
        while last >= 0 and not lines[last].strip():
            last -= 1
        first = last
        while first > 0 and lines[first - 1].strip():
            first -= 1
        before = " ".join(lines[first:last + 1]) if last >= 0 else ""
        blocks.append((path, whole, lines[i + 2:end], where, before))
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


def check_text(text, read_file, quoted):
    """Problems of the quoted blocks of one Markdown text; adds the paths it quotes to
    `quoted`. Returns (problems, number of blocks)."""
    blocks, problems = quoted_blocks(text)
    for path, whole, block, where, before in blocks:
        quoted.add(path)
        source = read_file(path)
        if source is None:
            problems.append("line %d: %s cannot be read" % (where, path))
            continue
        lines = source.rstrip("\n").split("\n")
        miss = find_excerpt(block, lines)
        if miss is not None:
            problems.append("line %d: the block quoting %s differs from it at its line %d: %r" %
                            (where, path, miss[0] + 1, miss[1]))
        elif whole and block != lines:
            problems.append("line %d: the block quoting %s is only part of it: mark it "
                            "<!-- excerpt of %s --> and say so in the text before it" % (where, path, path))
        elif not whole and ("excerpt" not in before.lower() or path not in before):
            problems.append("line %d: the text before the excerpt of %s does not say it is an excerpt of "
                            "%s" % (where, path, path))
    return problems, len(blocks)


def check(texts, read_file, required=()):
    """Problems of the quoted blocks of `texts` (name -> Markdown text); read_file(path)
    gives a file's text or None when it cannot be read. Returns (problems, number of
    blocks); each problem starts with the name of its text."""
    problems, count, quoted = [], 0, set()
    for name, text in texts.items():
        found, blocks = check_text(text, read_file, quoted)
        problems += ["%s: %s" % (name, p) for p in found]
        count += blocks
    for path in required:
        if path not in quoted:
            problems.append("%s is not quoted" % path)
    return problems, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("markdown", nargs="+")
    parser.add_argument("--require", nargs="*", default=[], help="files that must be quoted")
    args = parser.parse_args()

    def read_file(path):
        try:
            with open(os.path.join(args.root, path), encoding="utf-8") as f:
                return f.read()
        except OSError:
            return None

    texts = {}
    for path in args.markdown:
        with open(path, encoding="utf-8") as f:
            texts[os.path.relpath(path, args.root)] = f.read()
    problems, count = check(texts, read_file, args.require)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("%d quoted blocks in %d files match their sources" % (count, len(texts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
