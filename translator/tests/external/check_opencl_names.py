#!/usr/bin/env python3
"""Independent checks of the OpenCL side of ostrel's output, over translated fixtures.

For every fixture and both targets:
  1. every function the output declares (intrinsics aside) is a name that clang-14 emits
     for an OpenCL 1.2 call of the probe (opencl_names.cl), after the normalisations below;
  2. llvm-spirv-14 translates the output and spirv-val accepts the SPIR-V, in which no
     function is left to be imported (llvm-spirv recognised every OpenCL built-in).
spirv-val refuses zero-length arrays, so the SPIR-V is made from a copy in which the
allocation descriptor's data array "[0 x i8]" and the typed views of it ("[0 x T]") have
one element, and in which the functions the output defines have plain names (llvm-spirv
would take calls of them for calls of OpenCL built-ins of the same mangled name).

Normalisations of clang-14's names to the SPIR 1.2 spellings ostrel uses:
  "PU3ASnV" -> "PVU3ASn" (qualifier order), "14ocl_imageNd_ro" -> "11ocl_imageNd".

    check_opencl_names.py --ostrel P --llvm-bin D --fixtures D --probes D FIXTURE...

The probes directory holds opencl_names.spir.bc and opencl_names.spir64.bc. Standard
library only.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

TARGETS = ("spir32", "spir64")
PROBE = {"spir32": "opencl_names.spir.bc", "spir64": "opencl_names.spir64.bc"}


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, **kwargs)


def normalise(name):
    name = re.sub(r"PU3AS(\d)V", r"PVU3AS\1", name)
    return re.sub(r"14ocl_image(\d)d_ro", r"11ocl_image\1d", name)


def probe_names(llvm_bin, path):
    result = run([os.path.join(llvm_bin, "llvm-nm"), "-u", path])
    if result.returncode != 0:
        raise SystemExit("llvm-nm failed on %s: %s" % (path, result.stderr))
    return {normalise(line.split()[-1]) for line in result.stdout.splitlines() if line.strip()}


DECLARE = re.compile(r'^declare [^@]*@("?)([^"(]+)\1\(', re.M)
DEFINE = re.compile(r'^define [^@]*@"?([^"(]+)"?\(', re.M)


def declared(text):
    return [m.group(2) for m in DECLARE.finditer(text) if not m.group(2).startswith("llvm.")]


def spirv_imports(args, tmp, text):
    """Runs llvm-spirv and spirv-val over a disassembled output (its data arrays given one
    element); the first failure, or the functions left to import, as text; None when clean."""
    patched = os.path.join(tmp, "patched.ll")
    text = text.replace("[0 x ", "[1 x ")
    # llvm-spirv takes a call of any function with a mangled OpenCL-like name for a call of
    # the built-in, even when the module defines the function (rsStep's "step" with a
    # scalar edge, the wrappers "convert_long3..._wrapperAS0"); defined functions get
    # plain names in the copy, so only what is left to the consumer is looked up.
    for name in set(DEFINE.findall(text)):
        if name.startswith("_Z"):
            text = re.sub(r"@%s(?![\w.$])" % re.escape(name), "@defined.%s" % name, text)
    with open(patched, "w") as f:
        f.write(text)
    bitcode = os.path.join(tmp, "patched.bc")
    spirv = os.path.join(tmp, "patched.spv")
    steps = [[os.path.join(args.llvm_bin, "llvm-as"), patched, "-o", bitcode],
             [args.llvm_spirv, bitcode, "-o", spirv],
             [args.spirv_val, spirv]]
    for step in steps:
        result = run(step)
        if result.returncode != 0:
            return "%s failed:\n%s%s" % (os.path.basename(step[0]), result.stdout, result.stderr)
    listing = run([args.spirv_dis, spirv]).stdout
    functions = set(re.findall(r"^\s*(%\S+) = OpFunction ", listing, re.M))
    imports = [name for target_id, name in re.findall(
        r'OpDecorate (%\S+) LinkageAttributes "([^"]+)" Import', listing)
               if target_id in functions]
    return "functions left to import: %s" % imports if imports else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--llvm-bin", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--probes", required=True)
    parser.add_argument("--llvm-spirv", default="llvm-spirv-14")
    parser.add_argument("--spirv-val", default="spirv-val")
    parser.add_argument("--spirv-dis", default="spirv-dis")
    parser.add_argument("fixture", nargs="+")
    args = parser.parse_args()

    known = {t: probe_names(args.llvm_bin, os.path.join(args.probes, PROBE[t])) for t in TARGETS}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for fixture in args.fixture:
            outputs = {t: os.path.join(tmp, "%s.%s" % (fixture, t)) for t in TARGETS}
            result = run([args.ostrel, os.path.join(args.fixtures, fixture + ".bc"),
                          "-spir32", outputs["spir32"], "-spir64", outputs["spir64"]])
            if result.returncode != 0:
                failures.append("%s: ostrel failed:\n%s" % (fixture, result.stderr))
                continue
            for target in TARGETS:
                where = "%s (%s)" % (fixture, target)
                dis = run([os.path.join(args.llvm_bin, "llvm-dis"), outputs[target], "-o", "-"])
                if dis.returncode != 0:
                    failures.append("%s: llvm-dis failed: %s" % (where, dis.stderr))
                    continue
                unknown = sorted(set(declared(dis.stdout)) - known[target])
                if unknown:
                    failures.append("%s: names clang-14 does not emit: %s" % (where, unknown))

                problem = spirv_imports(args, tmp, dis.stdout)
                if problem:
                    failures.append("%s: %s" % (where, problem))
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
