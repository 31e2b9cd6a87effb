#!/usr/bin/env python3
"""Runs a benchmark program with its standard output in a pipe and checks what it wrote.

    check_output.py MODE [--figures NAMES] [--counters NAMES] [--cpu-within-time] -- COMMAND [ARG...]

MODE is one of
  json      exit status 0; standard output is one JSON document whose "benchmarks" list is
            not empty and holds no run that failed. With --figures, the figures of its
            "ratios" tables (the members of their rows other than the row's keys and note)
            are exactly NAMES, a comma-separated list ("" for none). With --counters,
            each of NAMES is a counter of some run of "benchmarks" (a program that gives
            its ratios as counters of its runs). With --cpu-within-time, no run of one
            thread has a CPU time above its time (by more than a quarter and what the
            clocks' reading costs): such a run counted work as CPU time that it did
            not time.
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


# Time units of Google Benchmark's JSON, in nanoseconds.
UNITS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def cpu_beyond_time(run):
    """A message when a run of one thread has more CPU time than time; None otherwise."""
    if run.get("threads", 1) != 1 or run.get("aggregate_name") in ("stddev", "cv"):
        return None
    if "cpu_time" not in run or "real_time" not in run:
        return None
    scale = UNITS.get(run.get("time_unit", "ns"), 1)
    cpu, real = run["cpu_time"] * scale, run["real_time"] * scale
    # A clock read takes up to a few hundred nanoseconds, which a paused clock may count.
    if cpu > 1.25 * real + 500:
        return f"{run.get('name')}: {cpu:.0f} ns of CPU time against {real:.0f} ns of time"
    return None


def check(mode, figures, out, err, status, usage=None, counters=None, cpu_within_time=False):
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
        if cpu_within_time:
            problems += filter(None, (cpu_beyond_time(run) for run in runs or []))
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
    parser.add_argument("--cpu-within-time", action="store_true")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    usage = None
    if args.mode == "usage":
        usage = subprocess.run([args.command[0], "--help"], stdout=subprocess.PIPE).stdout
    result = subprocess.run(args.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problems = check(args.mode, args.figures, result.stdout, result.stderr, result.returncode, usage, args.counters,
                     args.cpu_within_time)
    if problems:
        sys.stdout.write(result.stdout.decode("utf-8", "replace"))
        sys.stderr.write(result.stderr.decode("utf-8", "replace")[-4000:])
        for problem in problems:
            print(f"check_output: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
