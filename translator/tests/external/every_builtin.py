#!/usr/bin/env python3
"""Every built-in, in one script, translates into declarations that agree with their names.

The script is generated from the pass-through and handler rows of rs_builtin_tables.def:
one kernel with the six gate calls, and one static function that calls each built-in
once. It is written twice, with the argument shapes of each input's front end:
  32-bit ARM: allocations and samplers as [1 x i32] loaded from script globals, results of
    3- and 4-element 64-bit vectors through a leading result pointer;
  64-bit ARM: allocations and samplers as pointers to temporaries filled by memcpy from the
    globals; vectors the ABI finds illegal in integer containers of their bits (char2 as
    i16, char3, char4 and short2 as i32, short3 as <2 x i32>, int3 and float3 as
    <4 x i32>) and vectors of more than 16 bytes (long3/4, ulong3/4, double3/4) through a
    pointer to a copy; large results through a leading result pointer as well.
Atomics work on a pointer into an allocation. Left out: the matrix and YUV built-ins,
served by the helper modules, and rsSetObject on an allocation, which ostrel refuses with
code 22.

For both inputs, both targets and each level the output must read back with llvm-dis and
declare no RenderScript-only built-in (those lowered to a body keep the built-in's name);
every function it declares (intrinsics aside) must be an OpenCL name of the RS_OPENCL rows
whose parameter types are the ones that name spells; a second run must write the same
bytes; and at -O0 the outputs go through llvm-spirv-14 and spirv-val with no function
left to import: every OpenCL name emitted is one llvm-spirv knows as an OpenCL built-in.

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
# The 64-bit input passes handles by reference to a temporary copy.
NAMED64 = dict(NAMED, rs_allocation="%struct.rs_allocation*", rs_sampler="%struct.rs_sampler*")


def split_name(mangled):
    """The identifier and the parameter encoding of an Itanium name (or None, unmangled)."""
    m = re.match(r"_Z(\d+)", mangled)
    if not m:
        return mangled, None
    length, start = int(m.group(1)), m.end()
    return mangled[start:start + length], mangled[start + length:]


def parameters(encoding, named=NAMED):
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
            candidates.append(named[name])
            return named[name]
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


def signature(name, handler, wide=False):
    """(return type, parameter types) of a built-in as the front end of the 32-bit or, when
    `wide`, the 64-bit input declares it."""
    ret, params = natural_signature(name, handler, NAMED64 if wide else NAMED)
    return ret, [abi64(p) for p in params] if wide else params


def natural_signature(name, handler, named):
    """(return type, parameter types) of a built-in, vectors passed as they are."""
    ident, encoding = split_name(name)
    if encoding is None:  # rsUnpackColor8888
        return "<4 x float>", ["<4 x i8>"]
    params = parameters(encoding, named)
    if handler is None:  # pass-through: dot, length, convert_float3, ...
        if ident.startswith("convert_"):
            return vector_of(ident[len("convert_"):]), params
        if ident in ("dot", "distance", "length", "fast_distance", "fast_length"):
            return "float", params
        if ident in ("ilogb",):
            return params[0].replace("float", "i32"), params
        if ident == "nan":
            return "float", params
        if ident == "step" and len(params) == 2 and params[0] == "float":
            return params[1], params
        return params[0], params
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


def abi64(type_):
    """The shape in which the 64-bit ARM ABI passes an argument of a type: an illegal vector
    (lanes not a power of two, or neither 8 nor 16 bytes) in an integer container of its
    bits, or through a pointer to a copy when it has more than 16 bytes."""
    m = re.match(r"<(\d+) x (\w+)>$", type_)
    if not m:
        return type_
    lanes, element = int(m.group(1)), m.group(2)
    element_bits = {"i8": 8, "i16": 16, "i32": 32, "i64": 64, "float": 32, "double": 64}[element]
    bits = (4 if lanes == 3 else lanes) * element_bits
    if lanes != 3 and bits in (64, 128):
        return type_
    if bits <= 16:
        return "i16"
    if bits <= 32:
        return "i32"
    if bits == 64:
        return "<2 x i32>"
    if bits == 128:
        return "<4 x i32>"
    return type_ + "*"


def argument(type_, index, handler, lines, counter, wide=False, natural=None):
    """An argument of a type: allocations and samplers loaded from globals (64-bit: copied
    into temporaries), coordinates the kernel's x, pointers to private memory except for
    atomics (global memory). A vector in an integer container (`natural` its own type) is
    a bit cast of the vector, as a front end writes it."""
    handler = handler or ""

    def temp():
        counter[0] += 1
        return "%%t%d" % counter[0]
    if natural is not None and natural != type_ and not type_.endswith("*"):
        t = temp()
        # Three lanes travel as four.
        lines.append("  %s = bitcast %s zeroinitializer to %s"
                     % (t, natural.replace("<3 x", "<4 x"), type_))
        return t
    if type_ in ("%struct.rs_allocation*", "%struct.rs_sampler*"):
        kind = type_[1:-1]
        source = "@gSampler" if handler == "rsSample" and index == 1 else "@gAlloc"
        t, raw = temp(), temp()
        lines.append("  %s = alloca %%%s, align 8" % (t, kind))
        lines.append("  %s = bitcast %%%s* %s to i8*" % (raw, kind, t))
        lines.append("  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %s, i8* align 8 "
                     "bitcast (%%%s* %s to i8*), i64 32, i1 false)" % (raw, kind, source))
        return t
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
            if wide:
                c = temp()
                lines.append("  %s = alloca %%struct.rs_allocation, align 8" % h)
                lines.append("  %s = bitcast %%struct.rs_allocation* %s to i8*" % (c, h))
                lines.append("  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %s, i8* align 8 "
                             "bitcast (%%struct.rs_allocation* @gCells to i8*), i64 32, i1 false)"
                             % c)
                lines.append("  %s = call i8* @_Z14rsGetElementAt13rs_allocationj("
                             "%%struct.rs_allocation* %s, i32 %%x)" % (raw, h))
            else:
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

GATE64 = """
define i32 @root(i32 %x) {
entry:
  %tmpA = alloca %struct.rs_allocation, align 8
  %tmpS = alloca %struct.rs_sampler, align 8
  %ca = bitcast %struct.rs_allocation* %tmpA to i8*
  %cs = bitcast %struct.rs_sampler* %tmpS to i8*
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %ca, i8* align 8 bitcast (%struct.rs_allocation* @gImage to i8*), i64 32, i1 false)
  call void @llvm.memcpy.p0i8.p0i8.i64(i8* align 8 %cs, i8* align 8 bitcast (%struct.rs_sampler* @gSampler to i8*), i64 32, i1 false)
  %fx = uitofp i32 %x to float
  %p0 = insertelement <2 x float> undef, float %fx, i32 0
  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %p0, <2 x float> %p0, <2 x float> %p0)
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f(%struct.rs_allocation* %tmpA, %struct.rs_sampler* %tmpS, <2 x float> %uv)
  %g0 = call float @_Z4atanf(float 0.000000e+00)
  %g1 = call float @_Z5rsqrtf(float 1.000000e+00)
  %g2 = call float @_Z4sqrtf(float %g1)
  call void @everything(i32 %x)
  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %t)
  ret i32 0
}
declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare float @_Z4atanf(float)
declare float @_Z5rsqrtf(float)
declare float @_Z4sqrtf(float)
declare void @llvm.memcpy.p0i8.p0i8.i64(i8* noalias nocapture writeonly, i8* noalias nocapture readonly, i64, i1 immarg)
"""

HEADER = """target datalayout = "%(layout)s"
target triple = "%(triple)s"

%%struct.rs_allocation = type { %(handle)s }
%%struct.rs_sampler = type { %(handle)s }
%%struct.rs_matrix2x2 = type { [4 x float] }
%%struct.rs_matrix3x3 = type { [9 x float] }
%%struct.rs_matrix4x4 = type { [16 x float] }

@gImage = common global %%struct.rs_allocation zeroinitializer, align %(align)d
@gSampler = common global %%struct.rs_sampler zeroinitializer, align %(align)d
@gAlloc = common global %%struct.rs_allocation zeroinitializer, align %(align)d
@gCells = common global %%struct.rs_allocation zeroinitializer, align %(align)d
@text = private unnamed_addr constant [5 x i8] c"text\\00", align 1
"""
# The two inputs' layouts, triples and handle structures.
HEADER32 = HEADER % {"layout": "e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64",
                     "triple": "armv7-none-linux-gnueabi", "handle": "i32*", "align": 4}
HEADER64 = HEADER % {"layout": "e-m:e-i8:8:32-i16:16:32-i64:64-i128:128-n32:64-S128",
                     "triple": "aarch64-none-linux-gnueabi",
                     "handle": "i64*, i64*, i64*, i64*", "align": 8}

FOOTER = """
!\\23rs_export_foreach_name = !{!0}
!\\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"%s"}
"""


def table_rows(tables):
    """(pass-through rows, handler rows, OpenCL declarations) of the generated table: the
    pass-through rows have no handler; each declaration maps to its parameter types."""
    with open(tables) as f:
        text = f.read()
    passing = [(name, None) for name in re.findall(r'^RS_PASS\("([^"]+)"\)', text, re.M)]
    handled = re.findall(r'^RS_CONV\("([^"]+)", (\w+)\)', text, re.M)
    opencl = {name: [p for p in params.split(", ") if p]
              for name, params in re.findall(r'^RS_OPENCL\("([^"]+)", "([^"]*)"\)', text, re.M)}
    return passing, handled, opencl


DECLARATION = re.compile(r'^declare [^@]*@"?([^"(]+)"?\((.*)\)[^()]*$', re.M)
PARAMETER_TYPE = re.compile(r'(<[^>]*>|%[\w.$]+|\w+)((?: addrspace\(\d+\))?\*)*')


def declared_parameters(text):
    """(name, parameter types) of every function a disassembled module declares, intrinsics
    aside; parameter attributes are dropped."""
    result = []
    for name, params in DECLARATION.findall(text):
        if name.startswith("llvm."):
            continue
        types = [PARAMETER_TYPE.match(p.strip()).group(0) for p in
                 re.split(r",(?![^(]*\))", params) if p.strip()]
        result.append((name, types))
    return result


def signature_mismatches(text, opencl):
    """Each declaration whose name is no OpenCL name of the table, or whose parameter types
    differ from the ones its name spells."""
    problems = []
    for name, types in declared_parameters(text):
        if name not in opencl:
            problems.append("%s: not an OpenCL name of the table" % name)
        elif types != opencl[name]:
            problems.append("%s(%s), its name spells (%s)"
                            % (name, ", ".join(types), ", ".join(opencl[name])))
    return problems


def script(rows, wide=False):
    """The generated script of the 32-bit or, when `wide`, the 64-bit input, and the names of
    the built-ins it calls. Rows of pass-through built-ins have no handler."""
    gate = {"_Z8rsSample13rs_allocation10rs_samplerDv2_f", "_Z17rsPackColorTo8888Dv4_f",
            "_Z3madDv2_fS_S_", "_Z4atanf", "_Z5rsqrtf", "_Z4sqrtf"}
    handle = "%struct.rs_allocation*" if wide else "[1 x i32]"
    declarations = {"_Z14rsGetElementAt13rs_allocationj":
                    "declare i8* @_Z14rsGetElementAt13rs_allocationj(%s, i32)" % handle}
    body, counter, called = [], [0], []
    for name, handler in rows:
        if handler in LEFT_OUT:
            continue
        called.append(name)
        ret, params = signature(name, handler, wide)
        natural = signature(name, handler)[1]
        lines = []
        args = [argument(t, i, handler, lines, counter, wide, natural[i])
                for i, t in enumerate(params)]
        if name == "_Z7rsDebugPKcf" or handler == "rsDebug":
            args[0] = "getelementptr inbounds ([5 x i8], [5 x i8]* @text, i32 0, i32 0)"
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
    text = HEADER64 + GATE64 if wide else HEADER32 + GATE
    sampler = "%struct.rs_sampler*" if wide else "[1 x i32]"
    text += "declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f(%s, %s, " \
            "<2 x float>)\n" % (handle, sampler)
    text += "declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)\n"
    text += "\ndefine internal void @everything(i32 %x) {\nentry:\n"
    # Allocas first, where SPIR-V wants its function variables.
    body.sort(key=lambda line: " = alloca " not in line)
    text += "\n".join(body) + "\n  ret void\n}\n\n"
    # The 64-bit kernel returns its output (0x22), the 32-bit one also reads an input (0x23).
    text += "\n".join(declarations.values()) + "\n" + FOOTER % ("34" if wide else "35")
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

    passing, handled, opencl = table_rows(args.tables)
    # Keys that are OpenCL names as well: the by-value conversions, min, max and clamp that
    # the large-result wrappers call, and the private-memory forms of the pointer-output math.
    opencl_too = {"CreateReturnWithLargeTypeWrapper", "rsLgammaFractFrexpSincosModf", "rsRemquo"}
    rs_only = {name for name, handler in handled if handler not in opencl_too}
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for input_bits in (32, 64):
            text, called = script(passing + handled, wide=input_bits == 64)
            source = os.path.join(tmp, "every_builtin%d.ll" % input_bits)
            for path in [source] + (["%s.%d.ll" % (args.keep, input_bits)] if args.keep else []):
                with open(path, "w") as f:
                    f.write(text)
            bitcode = os.path.join(tmp, "every_builtin%d.bc" % input_bits)
            result = run([os.path.join(args.llvm_bin, "llvm-as"), source, "-o", bitcode])
            if result.returncode != 0:
                print("llvm-as refused the generated script:\n" + result.stderr, file=sys.stderr)
                return 1
            for level in ("-O0", "-O2", "-O3"):
                failures += translate_and_check(args, tmp, bitcode, input_bits, level, rs_only,
                                                opencl)
    for failure in failures:
        print(failure, file=sys.stderr)
    if not failures:
        print("%d built-ins translated from both inputs" % len(called))
    return 1 if failures else 0


def translate_and_check(args, tmp, bitcode, input_bits, level, rs_only, opencl):
    """The failures of one input at one level, both targets."""
    failures = []
    outputs = {t: os.path.join(tmp, "out%s.%s" % (level, t)) for t in ("spir32", "spir64")}
    result = run([args.ostrel, level, bitcode, "-spir32", outputs["spir32"],
                  "-spir64", outputs["spir64"]])
    if result.returncode != 0:
        return ["%d-bit input: ostrel %s failed (%d):\n%s" % (input_bits, level,
                                                               result.returncode, result.stderr)]
    if level == "-O0":
        # The lowering's order is the module's: a second run writes the same bytes.
        again = os.path.join(tmp, "again.spir64")
        run([args.ostrel, level, bitcode, "-spir64", again])
        with open(again, "rb") as first, open(outputs["spir64"], "rb") as second:
            if first.read() != second.read():
                failures.append("%d-bit input: two runs wrote different files" % input_bits)
    for target, output in outputs.items():
        where = "%d-bit input, %s %s" % (input_bits, target, level)
        dis = run([os.path.join(args.llvm_bin, "llvm-dis"), output, "-o", "-"])
        if dis.returncode != 0:
            failures.append("%s: llvm-dis failed: %s" % (where, dis.stderr))
            continue
        left = sorted(set(declared(dis.stdout)) & rs_only)
        if left:
            failures.append("%s: built-ins left declared: %s" % (where, left))
        failures += ["%s: %s" % (where, p) for p in signature_mismatches(dis.stdout, opencl)]
        if level == "-O0" and args.llvm_spirv:
            problem = spirv_imports(args, tmp, dis.stdout)
            if problem:
                failures.append("%s: %s" % (where, problem))
    return failures


if __name__ == "__main__":
    sys.exit(main())
