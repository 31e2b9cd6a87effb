#!/usr/bin/env bash
# Runs an example and checks what it printed.
#
#   expect_output.sh PATTERN COMMAND [ARG...]
#
# Passes when COMMAND exits 0 and its standard output has a line matching PATTERN (an
# extended regular expression). Standard output is shown; standard error (the libraries'
# log) only when the check fails. Exit status 77 of COMMAND (skipped) is passed on.
set -uo pipefail
pattern=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$@" 2>"$err")
status=$?
printf '%s\n' "$out"
[ "$status" -eq 77 ] && { cat "$err" >&2; exit 77; }
if [ "$status" -ne 0 ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    cat "$err" >&2
    echo "expected exit status 0 and a line matching: $pattern (status $status)" >&2
    exit 1
fi
