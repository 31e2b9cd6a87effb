#!/usr/bin/env bash
# Shows ostrel at work: an example RenderScript script translated for both SPIR targets,
# then a script that the translator refuses, with its message.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
ostrel=$build/bin/ostrel
llvm_bin=$(llvm-config-14 --bindir)
examples=$root/translator/tests/fixtures/ll
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "=== ostrel: RenderScript bitcode to SPIR ==="
(cd "$examples" && "$llvm_bin/llvm-as" accepted_gate32.ll -o "$work/gate.bc")
echo "\$ ostrel gate.bc -spir32 gate.spir32 -spir64 gate.spir64"
(cd "$work" && "$ostrel" gate.bc -spir32 gate.spir32 -spir64 gate.spir64)
echo "exit status $?"
(cd "$work" && ls -l gate.bc gate.spir32 gate.spir64 | awk '{print "  " $5 "\t" $9}')
echo "SHA-1 of the input:        $(sha1sum "$work/gate.bc" | cut -d' ' -f1)"
echo "Digest in the output file: $(od -A n -t x1 -j 32 -N 20 "$work/gate.spir64" | tr -d ' \n')"
echo "Reflection header of gate.spir64 (88 bytes, 32-bit little-endian words):"
od -A d -t x4 -N 88 "$work/gate.spir64" | sed 's/^/  /'
echo "The SPIR bitcode after it, as llvm-dis reads the whole file:"
"$llvm_bin/llvm-dis" "$work/gate.spir64" -o - | sed -n '1,4p' | sed 's/^/  /'

echo
echo "A script whose kernel calls a built-in outside the supported set is refused:"
(cd "$examples" && "$llvm_bin/llvm-as" refuse_extra_builtin.ll -o "$work/sin.bc")
echo "\$ ostrel sin.bc -spir64 sin.spir64"
status=0
(cd "$work" && "$ostrel" sin.bc -spir64 sin.spir64) 2>"$work/stderr" || status=$?
sed 's/^/  /' "$work/stderr"
echo "exit status $status; output written: $([ -e "$work/sin.spir64" ] && echo yes || echo no)"
