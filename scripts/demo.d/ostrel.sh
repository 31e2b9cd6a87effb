#!/usr/bin/env bash
# Shows ostrel at work: an example RenderScript script translated for both SPIR targets at
# -O2, the same script for a device that cannot run one of its kernels, then a script that
# the translator refuses, with its message.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
ostrel=$build/bin/ostrel
llvm_bin=$(llvm-config-14 --bindir)
examples=$root/translator/tests/fixtures/ll
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The kernel records of an output file: name, input and output flags.
kernels() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
count, table = struct.unpack_from("<I", data, 64)[0], struct.unpack_from("<I", data, 72)[0]
for i in range(count):
    at = table + 24 * i
    name_at = struct.unpack_from("<I", data, at)[0]
    name = data[name_at:data.index(b"\0", name_at)].decode() or "(empty slot)"
    print("  kernel %-13s input %d output %d" % (name, data[at + 9], data[at + 10]))
PY
}

# Translates the example script $1 as $2.bc for spir64 and runs it on the OpenCL runtime
# (PoCL) with the host $3, which checks the results against the CPU.
run_on_pocl() {
    "$llvm_bin/llvm-as" "$examples/$1.ll" -o "$work/$2.bc"
    echo "\$ ostrel $2.bc -spir64 $2.spir64"
    (cd "$work" && "$ostrel" "$2.bc" -spir64 "$2.spir64")
    if [ -x "$build/bin/$3" ]; then
        # PoCL takes the SPIR 1.2 module once its kernel-argument metadata and a few built-in
        # names are in the form it reads (a test tool; the output file itself stays as it is).
        "$build/bin/spir_adapter" "$work/$2.spir64" "$work/$2.pocl"
        local status=0
        "$build/bin/$3" "$work/$2.pocl" | sed 's/^/  /' || status=$?
        [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
    else
        echo "  (no OpenCL development files at build time: the run on PoCL is skipped)"
    fi
}

echo "=== ostrel: RenderScript bitcode to SPIR ==="
"$llvm_bin/llvm-as" "$examples/translate_gate32.ll" -o "$work/script.bc"
echo "\$ ostrel script.bc -spir32 script.spir32 -spir64 script.spir64 -O2"
(cd "$work" && "$ostrel" script.bc -spir32 script.spir32 -spir64 script.spir64 -O2)
echo "exit status $?"
(cd "$work" && ls -l script.bc script.spir32 script.spir64 | awk '{print "  " $5 "\t" $9}')
echo "SHA-1 of the input:        $(sha1sum "$work/script.bc" | cut -d' ' -f1)"
echo "Digest in the output file: $(od -A n -t x1 -j 32 -N 20 "$work/script.spir64" | tr -d ' \n')"
echo "Reflection records of script.spir64:"
kernels "$work/script.spir64"
echo "The SPIR module after them, as llvm-dis reads the whole file (kernels and metadata):"
"$llvm_bin/llvm-dis" "$work/script.spir64" -o - |
  grep -e '^target' -e 'spir_kernel' -e '^!opencl' -e '^!0 ' -e '^!1 ' -e '^!3 ' |
  sed 's/^/  /'

echo
echo "For the device \"Corvexa CPU\", which cannot run erf, the kernel blur is left out:"
echo "\$ ostrel script.bc -spir64 cpu.spir64 -device \"Corvexa CPU\""
(cd "$work" && "$ostrel" script.bc -spir64 cpu.spir64 -device "Corvexa CPU")
kernels "$work/cpu.spir64"

echo
echo "A script whose kernel calls a built-in outside the supported set is refused:"
"$llvm_bin/llvm-as" "$examples/refuse_extra_builtin.ll" -o "$work/sin.bc"
echo "\$ ostrel sin.bc -spir64 sin.spir64"
status=0
(cd "$work" && "$ostrel" sin.bc -spir64 sin.spir64) 2>"$work/stderr" || status=$?
sed 's/^/  /' "$work/stderr"
echo "exit status $status; output written: $([ -e "$work/sin.spir64" ] && echo yes || echo no)"

echo
echo "A heat-map script: element access of allocations, an atomic counter, rsFrac and colour"
echo "packing. Its spir64 output runs on the OpenCL runtime (PoCL) and is checked against the"
echo "same computation on the CPU:"
run_on_pocl demo_heatmap heat ostrel_pocl_demo

echo
echo "A script with matrix and YUV built-ins: ostrel links its matrix and YUV helper code into"
echo "the output. On PoCL, the matrix helpers invert and multiply a matrix and the YUV helpers"
echo "turn an NV21 frame into colours, each checked against the CPU:"
run_on_pocl e2e_matrix_yuv mv ostrel_pocl_helpers_demo
