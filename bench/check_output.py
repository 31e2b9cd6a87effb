#!/usr/bin/env python3
"""Runs a benchmark program with its standard output in a pipe and checks what it wrote.

    check_output.py MODE [--figures NAMES] [--counters NAMES] -- COMMAND [ARG...]

MODE is one of
  json      exit status 0; standard output is one JSON document whose "benchmarks" list is
            not empty and holds no run that failed. With --figures, the figures of its
            "ratios" tables (the members of their rows other than the row's keys and note)
            are exactly NAMES, a comma-separated list ("" for none). With --counters,
            each of NAMES is a counter of some run of "benchmarks" (a program that gives
            its ratios as counters of its runs).
  csv       exit status 0; standard output is one CSV table: a header, then at least one
            row, each of as many fields.
  console   exit status 0; at least one line of output.
  color     as console, and the output holds colour escape codes.
  list      exit status 0; every line is the name of a benchmark ("BM_..."), at least one.
  refused   a non-zero exit status (not a signal), nothing on standard output and a
            message on standard error.
  failed    as json, but with exit status 1 and a message on standard error: the
            program reports what it measured and fails for what it could not.
  failed_console
            the same with the console table.
  usage     refused as a wrong command line is: exit status 2, nothing on standard
            output, and on standard error the program's usage (what COMMAND --help
            prints) with a message of its own besides.
In every mode but color, standard output must hold no escape byte; in the console modes
no figure may read nan or inf (a figure that was not measured is shown as "-").
"""

import argparse
import csv
import io
import json
import re
import subprocess
import sys


def ratio_figures(document):
    """The names of the figures that the "ratios" tables of a document give."""
    figures = set()
    for table in document.get("ratios", []):
        keys = set(table["keys"])
        for row in table["rows"]:
            figures.update(name for name in row if name not in keys and name != "note")
    return figures


def check(mode, figures, out, err, status, usage=None, counters=None):
    """The problems found, as a list of strings; `usage` is what the program's --help printed."""
    problems = []
    text = out.decode("utf-8", "replace")
    if mode in ("failed", "failed_console"):
        problems = check("json" if mode == "failed" else "console", figures, out, err, 0)
        if status != 1:
            problems.append(f"expected exit status 1, got {status}")
        if not err.strip():
            problems.append("expected a message on standard error")
        return problems
    if mode == "usage":
        problems = check("refused", figures, out, err, status)
        if status != 2:
            problems.append(f"expected exit status 2, got {status}")
        if not usage.strip() or usage not in err:
            problems.append("expected the usage on standard error")
        elif not err.replace(usage, b"", 1).strip():
            problems.append("expected a message besides the usage")
        return problems
    if mode == "refused":
        if status <= 0:
            problems.append(f"expected a non-zero exit status, got {status}")
        if out:
            problems.append("expected nothing on standard output")
        if not err.strip():
            problems.append("expected a message on standard error")
        return problems
    if status != 0:
        return [f"exit status {status}"]
    if mode != "color" and b"\x1b" in out:
        problems.append("escape bytes in the output")
    if mode == "json":
        try:
            document = json.loads(text)
        except ValueError as e:
            return problems + [f"not JSON: {e}"]
        runs = document.get("benchmarks") if isinstance(document, dict) else None
        if not runs:
            problems.append("no runs in the document")
        for run in runs or []:
            if run.get("error_occurred"):
                problems.append(f"{run.get('name')}: {run.get('error_message')}")
        if figures is not None:
            expected = set(filter(None, figures.split(",")))
            found = ratio_figures(document)
            if found != expected:
                problems.append(f"ratio figures {sorted(found)}, expected {sorted(expected)}")
        for counter in filter(None, (counters or "").split(",")):
            if not any(counter in run for run in runs or []):
                problems.append(f"no run has the counter {counter}")
    elif mode == "csv":
        rows = list(csv.reader(io.StringIO(text)))
        if len(rows) < 2 or len(rows[0]) < 2:
            problems.append("not a CSV table with a header and rows")
        else:
            problems += [f"line {i + 1}: {len(row)} fields, the header has {len(rows[0])}"
                         for i, row in enumerate(rows) if len(row) != len(rows[0])]
    elif mode == "list":
        lines = text.splitlines()
        if not lines:
            problems.append("no names listed")
        problems += [f"not a benchmark name: {line!r}" for line in lines if not line.startswith("BM_")]
    else:
        if not text.strip():
            problems.append("no output")
        if mode == "color" and b"\x1b[" not in out:
            problems.append("no colour in the output")
        if re.search(r"(?i)(?<![a-z])[-+]?(nan|inf)x?(?![a-z])", text):
            problems.append("a figure printed as nan or inf")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["json", "csv", "console", "color", "list", "refused", "failed", "failed_console", "usage"])
    parser.add_argument("--figures")
    parser.add_argument("--counters")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    usage = None
    if args.mode == "usage":
        usage = subprocess.run([args.command[0], "--help"], stdout=subprocess.PIPE).stdout
    result = subprocess.run(args.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problems = check(args.mode, args.figures, result.stdout, result.stderr, result.returncode, usage, args.counters)
    if problems:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.stderr.write(result.stderr.decode("utf-8", "replace")[-4000:])
        for problem in problems:
            print(f"check_output: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
