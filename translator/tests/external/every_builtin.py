#!/usr/bin/env python3
"""Every built-in with a lowering handler, in one script, translates.

The script is generated from the handler rows of rs_builtin_tables.def: one kernel with the
six gate calls, and one static function that calls each built-in once, with arguments of
the shapes the 32-bit ARM front end gives them (allocations and samplers as [1 x i32]
loaded from script globals, results of 3- and 4-element 64-bit vectors through a leading
result pointer, atomics on a pointer into an allocation). Left out: the matrix and YUV
built-ins, served by the helper modules, and rsSetObject on an allocation, which ostrel
refuses with code 22.

For both targets at -O0 and -O3 the output must read back with llvm-dis and declare no
RenderScript-only built-in (those lowered to a body keep the built-in's name); a second
run must write the same bytes; and (spir32 and spir64, -O0) go through llvm-spirv-14 and
spirv-val with no function left to import: every OpenCL name emitted is one llvm-spirv
knows as an OpenCL built-in.

    every_builtin.py --ostrel P --llvm-bin D --tables rs_builtin_tables.def
                     [--llvm-spirv P --spirv-val P --spirv-dis P]

Standard library only.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_opencl_names import declared, run, spirv_imports  # noqa: E402

LEFT_OUT = {"rsMatrix", "rsYuv", "rsSetObjectAllocation"}

CODES = {"c": "i8", "h": "i8", "s": "i16", "t": "i16", "i": "i32", "j": "i32", "l": "i64",
         "m": "i64", "x": "i64", "y": "i64", "f": "float", "d": "double", "v": "i8"}
TYPE_CODES = {"char": "c", "uchar": "h", "short": "s", "ushort": "t", "int": "i",
              "uint": "j", "long": "l", "ulong": "m", "float": "f", "double": "d"}
NAMED = {"rs_allocation": "[1 x i32]", "rs_sampler": "[1 x i32]",
         "rs_matrix2x2": "%struct.rs_matrix2x2", "rs_matrix3x3": "%struct.rs_matrix3x3",
         "rs_matrix4x4": "%struct.rs_matrix4x4"}


def split_name(mangled):
    """The identifier and the parameter encoding of an Itanium name (or None, unmangled)."""
    m = re.match(r"_Z(\d+)", mangled)
    if not m:
        return mangled, None
    length, start = int(m.group(1)), m.end()
    return mangled[start:start + length], mangled[start + length:]


def parameters(encoding):
    """LLVM types of the parameters of an encoding: builtin codes, DvN_X, named types,
    pointers with K/V qualifiers and S_/Sn_ back-references."""
    candidates, result, pos = [], [], 0

    def one():
        nonlocal pos
        c = encoding[pos]
        if c in "PKV":
            pos += 1
            qualified = c != "P"
            inner = one()
            if qualified:
                candidates.append(inner)
                return inner
            ptr = (inner if inner != "void" else "i8") + "*"
            candidates.append(ptr)
            return ptr
        if c == "S":
            end = encoding.index("_", pos)
            index = 0 if end == pos + 1 else int(encoding[pos + 1:end], 36) + 1
            pos = end + 1
            return candidates[index]
        if encoding.startswith("Dv", pos):
            end = encoding.index("_", pos)
            n = int(encoding[pos + 2:end])
            pos = end + 1
            t = "<%d x %s>" % (n, one())
            candidates.append(t)
            return t
        if c.isdigit():
            m = re.match(r"\d+", encoding[pos:])
            length = int(m.group(0))
            name = encoding[pos + m.end():pos + m.end() + length]
            pos += m.end() + length
            candidates.append(NAMED[name])
            return NAMED[name]
        pos += 1
        return "void" if c == "v" else CODES[c]

    while pos < len(encoding):
        result.append(one())
    return result


def vector_of(type_name):
    """LLVM type of a type name such as "long3" or "float"."""
    m = re.match(r"([a-z]+)(\d?)$", type_name)
    element = CODES[TYPE_CODES[m.group(1)]]
    return "<%s x %s>" % (m.group(2), element) if m.group(2) else element


def signature(name, handler):
    """(return type, parameter types) of a built-in as the front end declares it."""
    ident, encoding = split_name(name)
    if encoding is None:  # rsUnpackColor8888
        return "<4 x float>", ["<4 x i8>"]
    params = parameters(encoding)
    if handler == "CreateReturnWithLargeTypeWrapper":
        m = re.match(r"convert_(\w+)$", ident)
        result = vector_of(m.group(1)) if m else params[0]
        return "void", [result + "*"] + params
    if handler in ("rsVLoad", "rsGetElementAt_typed"):
        return vector_of(ident.split("_", 1)[1]), params
    if handler in ("rsVLoadLarge", "rsGetLargeElementAt"):
        return "void", [vector_of(ident.split("_", 1)[1]) + "*"] + params
    if handler == "rsGetElementAt":
        return "i8*", params
    if handler in ("rsGetDimX", "rsGetDimY", "rsGetDimZ") or handler.startswith("rsAtomic"):
        return "i32", params
    if handler == "rsSample":
        return "<4 x float>", params
    if handler == "rsPackColorTo8888":
        return "<4 x i8>", params
    if handler == "rsIsObjectAllocation":
        return "zeroext i1", params
    if handler == "rsNativeMath" and ident in ("native_length", "native_distance"):
        return "float", params
    if handler in ("rsLgammaFractFrexpSincosModf", "rsClamp", "rsStep", "rsRemquo",
                   "rsNativeMath", "rsFrac"):
        return params[0], params
    return "void", params  # setters, stores, rsDebug


def argument(type_, index, handler, lines, counter):
    """An argument of a type: allocations and samplers loaded from globals, coordinates the
    kernel's x, pointers to private memory except for atomics (global memory)."""
    def temp():
        counter[0] += 1
        return "%%t%d" % counter[0]
    if type_ == "[1 x i32]":
        t = temp()
        source = "rs_sampler* @gSampler" if handler == "rsSample" and index == 1 else \
            "rs_allocation* @gAlloc"
        lines.append("  %s = load [1 x i32], [1 x i32]* bitcast (%%struct.%s to [1 x i32]*), "
                     "align 4" % (t, source))
        return t
    if type_.endswith("*"):
        pointee = type_[:-1]
        if handler.startswith("rsAtomic"):
            h, raw, t = temp(), temp(), temp()
            lines.append("  %s = load [1 x i32], [1 x i32]* bitcast (%%struct.rs_allocation* "
                         "@gCells to [1 x i32]*), align 4" % h)
            lines.append("  %s = call i8* @_Z14rsGetElementAt13rs_allocationj([1 x i32] %s, "
                         "i32 %%x)" % (raw, h))
            lines.append("  %s = bitcast i8* %s to i32*" % (t, raw))
            return t
        t = temp()
        lines.append("  %s = alloca %s" % (t, pointee))
        return t
    if type_ == "i32":
        return "%x"
    if type_ in ("float", "double"):
        return "0.5"
    if type_.startswith("i"):
        return "1"
    return "zeroinitializer"


GATE = """
define <4 x i8> @root(<4 x i8> %in, i32 %x, i32 %y) {
entry:
  %fx = uitofp i32 %x to float
  %p0 = insertelement <2 x float> undef, float %fx, i32 0
  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %p0, <2 x float> %p0, <2 x float> %p0)
  %img = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gImage to [1 x i32]*), align 4
  %smp = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %img, [1 x i32] %smp, <2 x float> %uv)
  %g0 = call float @_Z4atanf(float 0.000000e+00)
  %g1 = call float @_Z5rsqrtf(float 1.000000e+00)
  %g2 = call float @_Z4sqrtf(float %g1)
  call void @everything(i32 %x)
  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %t)
  ret <4 x i8> %px
}
declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare float @_Z4atanf(float)
declare float @_Z5rsqrtf(float)
declare float @_Z4sqrtf(float)
"""

HEADER = """target datalayout = "e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64"
target triple = "armv7-none-linux-gnueabi"

%struct.rs_allocation = type { i32* }
%struct.rs_sampler = type { i32* }
%struct.rs_matrix2x2 = type { [4 x float] }
%struct.rs_matrix3x3 = type { [9 x float] }
%struct.rs_matrix4x4 = type { [16 x float] }

@gImage = common global %struct.rs_allocation zeroinitializer, align 4
@gSampler = common global %struct.rs_sampler zeroinitializer, align 4
@gAlloc = common global %struct.rs_allocation zeroinitializer, align 4
@gCells = common global %struct.rs_allocation zeroinitializer, align 4
@text = private unnamed_addr constant [5 x i8] c"text\\00", align 1
"""

FOOTER = """
!\\23rs_export_foreach_name = !{!0}
!\\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"35"}
"""


def handler_rows(tables):
    with open(tables) as f:
        return re.findall(r'^RS_CONV\("([^"]+)", (\w+)\)', f.read(), re.M)


def script(rows):
    """The generated script and the names of the built-ins it calls."""
    gate = {"_Z8rsSample13rs_allocation10rs_samplerDv2_f", "_Z17rsPackColorTo8888Dv4_f"}
    declarations = {"_Z14rsGetElementAt13rs_allocationj":
                    "declare i8* @_Z14rsGetElementAt13rs_allocationj([1 x i32], i32)"}
    body, counter, called = [], [0], []
    for name, handler in rows:
        if handler in LEFT_OUT:
            continue
        called.append(name)
        ret, params = signature(name, handler)
        lines = []
        if name == "_Z7rsDebugPKcf" or handler == "rsDebug":
            args = ["getelementptr inbounds ([5 x i8], [5 x i8]* @text, i32 0, i32 0)"] + [
                argument(t, i + 1, handler, lines, counter) for i, t in enumerate(params[1:])]
        else:
            args = [argument(t, i, handler, lines, counter) for i, t in enumerate(params)]
        call = "call %s @%s(%s)" % (ret, name, ", ".join(
            "%s %s" % (t, a) for t, a in zip(params, args)))
        if ret == "void":
            lines.append("  " + call)
        else:
            counter[0] += 1
            lines.append("  %%t%d = %s" % (counter[0], call))
        body += lines
        if name not in gate:
            declarations[name] = "declare %s @%s(%s)" % (ret, name, ", ".join(params))
    text = HEADER + GATE
    text += "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], " \
            "[1 x i32], <2 x float>)\n"
    text += "declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)\n"
    text += "\ndefine internal void @everything(i32 %x) {\nentry:\n"
    # Allocas first, where SPIR-V wants its function variables.
    body.sort(key=lambda line: " = alloca " not in line)
    text += "\n".join(body) + "\n  ret void\n}\n\n"
    text += "\n".join(declarations.values()) + "\n" + FOOTER
    return text, called


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--llvm-bin", required=True)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--llvm-spirv")
    parser.add_argument("--spirv-val")
    parser.add_argument("--spirv-dis")
    parser.add_argument("--keep", help="write the generated script here as well")
    args = parser.parse_args()

    rows = handler_rows(args.tables)
    text, called = script(rows)
    # Keys that are OpenCL names as well: the by-value conversions, min, max and clamp that
    # the large-result wrappers call, and the private-memory forms of the pointer-output math.
    opencl_too = {"CreateReturnWithLargeTypeWrapper", "rsLgammaFractFrexpSincosModf", "rsRemquo"}
    rs_only = {name for name, handler in rows if handler not in opencl_too}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "every_builtin.ll")
        for path in [source] + ([args.keep] if args.keep else []):
            with open(path, "w") as f:
                f.write(text)
        bitcode = os.path.join(tmp, "every_builtin.bc")
        result = run([os.path.join(args.llvm_bin, "llvm-as"), source, "-o", bitcode])
        if result.returncode != 0:
            print("llvm-as refused the generated script:\n" + result.stderr, file=sys.stderr)
            return 1
        for level in ("-O0", "-O3"):
            outputs = {t: os.path.join(tmp, "out%s.%s" % (level, t)) for t in ("spir32", "spir64")}
            result = run([args.ostrel, level, bitcode, "-spir32", outputs["spir32"],
                          "-spir64", outputs["spir64"]])
            if result.returncode != 0:
                failures.append("ostrel %s failed (%d):\n%s" % (level, result.returncode,
                                                                result.stderr))
                continue
            if level == "-O0":
                # The lowering's order is the module's: a second run writes the same bytes.
                again = os.path.join(tmp, "again.spir64")
                run([args.ostrel, level, bitcode, "-spir64", again])
                with open(again, "rb") as first, open(outputs["spir64"], "rb") as second:
                    if first.read() != second.read():
                        failures.append("two runs wrote different files")
            for target, output in outputs.items():
                where = "%s %s" % (target, level)
                dis = run([os.path.join(args.llvm_bin, "llvm-dis"), output, "-o", "-"])
                if dis.returncode != 0:
                    failures.append("%s: llvm-dis failed: %s" % (where, dis.stderr))
                    continue
                left = sorted(set(declared(dis.stdout)) & rs_only)
                if left:
                    failures.append("%s: built-ins left declared: %s" % (where, left))
                if level == "-O0" and args.llvm_spirv:
                    problem = spirv_imports(args, tmp, dis.stdout)
                    if problem:
                        failures.append("%s: %s" % (where, problem))
    for failure in failures:
        print(failure, file=sys.stderr)
    if not failures:
        print("%d built-ins translated" % len(called))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
