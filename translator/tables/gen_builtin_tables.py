#!/usr/bin/env python3
"""Writes rs_builtin_tables.def and helpers/matrix_names.h, the translator's name tables.

The names are generated from their families (base names crossed with parameter codes,
Itanium-mangled as the RenderScript front end emits them), so that no list is copied by
hand; a mini-mangler gives the matrix helpers their names (helpers/matrix_names.h, the
labels the helper sources define them under). The build reads only the checked-in files;
`--check` compares them with what this script generates now and fails when they differ.

    gen_builtin_tables.py            rewrite rs_builtin_tables.def and helpers/matrix_names.h
    gen_builtin_tables.py --check    exit 1 when a checked-in file is out of date
    gen_builtin_tables.py --output F --matrix-names H   write to F and H instead

Standard library only.
"""

import argparse
import itertools
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "rs_builtin_tables.def")
DEFAULT_MATRIX_NAMES = os.path.join(HERE, os.pardir, "helpers", "matrix_names.h")


def mangle(base, codes=""):
    """Itanium name of a free function: _Z, length, base name, parameter codes."""
    return "_Z%d%s%s" % (len(base), base, codes)


# --- parameter families ------------------------------------------------------

VEC = (2, 3, 4)
F1 = ["f"] + ["Dv%d_f" % n for n in VEC]
F2 = ["ff"] + ["Dv%d_fS_" % n for n in VEC]
F3 = ["fff"] + ["Dv%d_fS_S_" % n for n in VEC]
FI = ["fi"] + ["Dv%d_fDv%d_i" % (n, n) for n in VEC]
FP = ["fPf"] + ["Dv%d_fPS_" % n for n in VEC]
FPI = ["fPi"] + ["Dv%d_fPDv%d_i" % (n, n) for n in VEC]
E9 = ["c", "f", "h", "i", "j", "l", "m", "s", "t"]
E7 = [e for e in E9 if e not in ("l", "m")]
E10 = ["c", "d", "f", "h", "i", "j", "l", "m", "s", "t"]
COORDS = ["j", "jj", "jjj"]
ALLOC = "13rs_allocation"

# Element types of allocations: type name and element code.
ELEMENT_TYPES = [("char", "c"), ("uchar", "h"), ("short", "s"), ("ushort", "t"),
                 ("int", "i"), ("uint", "j"), ("long", "l"), ("ulong", "m"),
                 ("float", "f"), ("double", "d")]
LARGE = ("long", "ulong", "double")
SMALL_TYPES = [t for t in ELEMENT_TYPES if t[0] not in LARGE]
LARGE_TYPES = [t for t in ELEMENT_TYPES if t[0] in LARGE]


def family(bases, codes):
    return [mangle(b, c) for b in bases for c in codes]


def vectors_of(code):
    return [code] + ["Dv%d_%s" % (n, code) for n in VEC]


# --- pass-through set: calls the SPIR output keeps under the same name ----------

def pass_through_names():
    names = []
    names += family("acos acosh acospi asin asinh asinpi atan atanh atanpi cbrt ceil cos cosh "
                    "cospi degrees erf erfc exp exp10 exp2 expm1 fabs fast_length "
                    "fast_normalize floor half_recip half_rsqrt half_sqrt ilogb length lgamma "
                    "log log10 log1p log2 logb native_cos native_exp native_exp10 native_exp2 "
                    "native_log native_log10 native_log2 native_recip native_rsqrt native_sin "
                    "native_sqrt native_tan normalize radians rint round rsqrt sign sin sinh "
                    "sinpi sqrt tan tanh tanpi tgamma trunc".split(), F1)
    names += family("atan2 atan2pi copysign distance dot fast_distance fdim fmod hypot "
                    "native_divide native_powr nextafter pow powr remainder".split(), F2)
    names += family(["fma", "mad"], F3)
    names += family(["fmax", "fmin"], F2 + ["Dv%d_ff" % n for n in VEC])
    names += family(["mix"], F3 + ["Dv%d_fS_f" % n for n in VEC])
    names += family(["step"], F2 + ["fDv%d_f" % n for n in VEC])
    names += family(["ldexp"], FI + ["Dv%d_fi" % n for n in VEC])
    names += family(["pown", "rootn"], FI)
    names += family(["cross"], ["Dv3_fS_", "Dv4_fS_"])
    names += family(["nan"], ["j"])
    names += family(["abs"], [c for e in "cis" for c in vectors_of(e)])
    names += family(["clz"], [c for e in "chijst" for c in vectors_of(e)])
    minmax = []
    for e in E9:
        minmax += [e + e, "Dv2_%sS_" % e]
        if e in E7:
            minmax += ["Dv3_%sS_" % e, "Dv4_%sS_" % e]
    names += family(["max", "min"], minmax)
    clamp = []
    for e in E9:
        clamp += [e * 3, "Dv2_%sS_S_" % e, "Dv2_%s%s%s" % (e, e, e)]
        if e in E7:
            for n in (3, 4):
                clamp += ["Dv%d_%sS_S_" % (n, e), "Dv%d_%s%s%s" % (n, e, e, e)]
    names += family(["clamp"], clamp)
    for prefix in ("char", "uchar", "short", "ushort", "int", "uint", "float"):
        for n in VEC:
            names += family(["convert_%s%d" % (prefix, n)], ["Dv%d_%s" % (n, e) for e in E10])
    for prefix in ("long", "ulong", "double"):
        names += family(["convert_%s2" % prefix], ["Dv2_%s" % e for e in E10])
    return names


# --- conversion set: built-ins the lowering replaces, by handler ----------------

def matrix_names():
    names = []
    for k in (2, 3, 4):
        m = "12rs_matrix%dx%d" % (k, k)
        names += [mangle("rsMatrixGet", "PK%sjj" % m),
                  mangle("rsMatrixSet", "P%sjjf" % m),
                  mangle("rsMatrixLoad", "P%sPKS_" % m),
                  mangle("rsMatrixLoad", "P%sPKf" % m),
                  mangle("rsMatrixLoadIdentity", "P%s" % m),
                  mangle("rsMatrixTranspose", "P%s" % m),
                  mangle("rsMatrixMultiply", "P%sPKS_" % m),
                  mangle("rsMatrixLoadMultiply", "P%sPKS_S2_" % m)]
    m4 = "P12rs_matrix4x4"
    names += [mangle("rsMatrixLoad", m4 + "PK12rs_matrix2x2"),
              mangle("rsMatrixLoad", m4 + "PK12rs_matrix3x3")]
    names += [mangle("rsMatrixMultiply", "PK12rs_matrix%dx%dDv%d_f" % (k, k, n))
              for k, n in ((2, 2), (3, 2), (3, 3), (4, 2), (4, 3), (4, 4))]
    for base, codes in (("rsMatrixScale", "fff"), ("rsMatrixRotate", "ffff"),
                        ("rsMatrixTranslate", "fff"), ("rsMatrixInverse", ""),
                        ("rsMatrixInverseTranspose", ""), ("rsMatrixLoadOrtho", "ffffff"),
                        ("rsMatrixLoadFrustum", "ffffff"), ("rsMatrixLoadPerspective", "ffff"),
                        ("rsMatrixLoadRotate", "ffff"), ("rsMatrixLoadScale", "fff"),
                        ("rsMatrixLoadTranslate", "fff")):
        names.append(mangle(base, m4 + codes))
    return names


def element_access(base_fmt, types, widths, value_code=None):
    """Allocation accessors: base name per (type, width), then the allocation, an optional
    value parameter and one to three coordinates."""
    names = []
    for tname, code in types:
        for n in widths:
            base = base_fmt % (tname + ("" if n == 1 else str(n)))
            value = ""
            if value_code is not None:
                value = code if n == 1 else "Dv%d_%s" % (n, code)
            names += [mangle(base, ALLOC + value + c) for c in COORDS]
    return names


def handler_table():
    """Keys of the built-in lowering, grouped by handler, in the order of the handler table."""
    large3 = []
    for tname in LARGE:
        for n in (3, 4):
            large3 += family(["convert_%s%d" % (tname, n)], ["Dv%d_%s" % (n, e) for e in E10])
    for n in (3, 4):
        for t in ("l", "m"):
            large3 += [mangle("max", "Dv%d_%sS_" % (n, t)), mangle("min", "Dv%d_%sS_" % (n, t)),
                       mangle("clamp", "Dv%d_%sS_S_" % (n, t)),
                       mangle("clamp", "Dv%d_%s%s%s" % (n, t, t, t))]
    atomic_ops = ["Add", "Sub", "And", "Or", "Xor", "Min", "Max"]
    pointer_math = []
    for base in ("fract", "modf", "sincos", "native_sincos"):
        pointer_math += family([base], FP)
    for base in ("frexp", "lgamma"):
        pointer_math += family([base], FPI)
    native = family(["native_" + fn for fn in
                     "acos acosh acospi asin asinh asinpi atan atanh atanpi cbrt cosh cospi "
                     "expm1 length log1p normalize sinh sinpi tanh tanpi".split()], F1)
    native += family(["native_" + fn for fn in ("atan2", "atan2pi", "hypot", "distance")], F2)
    native += family(["native_rootn"], FI)
    debug = [mangle("rsDebug", "PKc" + c) for c in
             "c h s t i j l m x y f d ff fff ffff PKv PK12rs_matrix2x2 PK12rs_matrix3x3 "
             "PK12rs_matrix4x4".split()]
    debug += [mangle("rsDebug", "PKcDv%d_%s" % (n, x)) for n in VEC for x in "chstijlmf"]
    return [
        ("CreateReturnWithLargeTypeWrapper", large3),
        ("rsVLoad", element_access("rsAllocationVLoadX_%s", SMALL_TYPES, VEC)
         + element_access("rsAllocationVLoadX_%s", LARGE_TYPES, (2,))),
        ("rsVLoadLarge", element_access("rsAllocationVLoadX_%s", LARGE_TYPES, (3, 4))),
        ("rsVStore", element_access("rsAllocationVStoreX_%s", ELEMENT_TYPES, VEC, True)),
        ("rsGetElementAt", [mangle("rsGetElementAt", ALLOC + c) for c in COORDS]),
        ("rsSetElementAt", [mangle("rsSetElementAt", ALLOC + "Pv" + c) for c in ("j", "jj")]),
        ("rsGetElementAt_typed", element_access("rsGetElementAt_%s", ELEMENT_TYPES, (1,))
         + element_access("rsGetElementAt_%s", SMALL_TYPES, VEC)
         + element_access("rsGetElementAt_%s", LARGE_TYPES, (2,))),
        ("rsGetLargeElementAt", element_access("rsGetElementAt_%s", LARGE_TYPES, (3, 4))),
        ("rsSetElementAt_typed", element_access("rsSetElementAt_%s", ELEMENT_TYPES, (1,), True)
         + element_access("rsSetElementAt_%s", ELEMENT_TYPES, VEC, True)),
        ("rsYuv", [mangle("rsGetElementAtYuv_uchar_" + p, ALLOC + "jj") for p in "YUV"]
         + [mangle("rsYuvToRGBA_float4", "hhh"), mangle("rsYuvToRGBA_uchar4", "hhh")]),
        ("rsGetDimX", [mangle("rsAllocationGetDimX", ALLOC)]),
        ("rsGetDimY", [mangle("rsAllocationGetDimY", ALLOC)]),
        ("rsGetDimZ", [mangle("rsAllocationGetDimZ", ALLOC)]),
        ("rsAtomicArithmetic", [mangle("rsAtomic" + op, "PV" + c)
                                for op in atomic_ops for c in ("ii", "jj")]),
        ("rsAtomicDecOrInc", [mangle("rsAtomic" + op, "PV" + c)
                              for op in ("Dec", "Inc") for c in "ij"]),
        ("rsAtomicCas", [mangle("rsAtomicCas", "PViii"), mangle("rsAtomicCas", "PVjjj")]),
        ("rsLgammaFractFrexpSincosModf", pointer_math),
        ("rsClamp", [mangle("rsClamp", e * 3) for e in "chsitj"]),
        ("rsStep", [mangle("step", "Dv%d_ff" % n) for n in VEC]),
        ("rsRemquo", [mangle("remquo", "ffPi")]
         + [mangle("remquo", "Dv%d_fS_PDv%d_i" % (n, n)) for n in VEC]),
        ("rsSample", [mangle("rsSample", ALLOC + "10rs_sampler" + c) for c in ("f", "Dv2_f")]),
        ("rsPackColorTo8888", family(["rsPackColorTo8888"], ["fff", "ffff", "Dv3_f", "Dv4_f"])),
        ("rsUnpackColor8888", ["rsUnpackColor8888"]),
        ("rsNativeMath", native),
        ("rsIsObjectAllocation", [mangle("rsIsObject", ALLOC)]),
        ("rsSetObjectAllocation", [mangle("rsSetObject", "P13rs_allocationS_")]),
        ("rsFrac", [mangle("rsFrac", "f")]),
        ("rsDebug", debug),
        ("rsMatrix", matrix_names()),
    ]


def conversion_names():
    """The conversion set by its own families, independently of the handler table."""
    names = []
    names += family(["native_" + fn for fn in
                     "acos acosh acospi asin asinh asinpi atan atanh atanpi cbrt cosh cospi "
                     "expm1 length log1p normalize sinh sinpi tanh tanpi".split()], F1)
    names += family(["native_atan2", "native_atan2pi", "native_distance", "native_hypot"], F2)
    names += family(["native_rootn"], FI)
    names += family(["native_sincos", "sincos", "fract", "modf"], FP)
    names += family(["frexp", "lgamma"], FPI)
    names += family(["remquo"], ["ffPi"] + ["Dv%d_fS_PDv%d_i" % (n, n) for n in VEC])
    names += family(["step"], ["Dv%d_ff" % n for n in VEC])
    for e in ("l", "m"):
        for n in (3, 4):
            names += [mangle("clamp", "Dv%d_%sS_S_" % (n, e)), mangle("clamp", "Dv%d_%s%s%s" % (n, e, e, e))]
            names += [mangle("max", "Dv%d_%sS_" % (n, e)), mangle("min", "Dv%d_%sS_" % (n, e))]
    for base in ("long3", "long4", "ulong3", "ulong4", "double3", "double4"):
        n = base[-1]
        names += family(["convert_" + base], ["Dv%s_%s" % (n, e) for e in E10])
    names += [mangle("rsAllocationGetDim" + d, ALLOC) for d in "XYZ"]
    names += element_access("rsAllocationVLoadX_%s", ELEMENT_TYPES, VEC)
    names += element_access("rsAllocationVStoreX_%s", ELEMENT_TYPES, VEC, True)
    names += element_access("rsGetElementAt_%s", ELEMENT_TYPES, (1,) + VEC)
    names += element_access("rsSetElementAt_%s", ELEMENT_TYPES, (1,), True)
    names += element_access("rsSetElementAt_%s", ELEMENT_TYPES, VEC, True)
    names += [mangle("rsGetElementAt", ALLOC + c) for c in COORDS]
    names += [mangle("rsSetElementAt", ALLOC + "Pv" + c) for c in ("j", "jj")]
    names += [mangle("rsGetElementAtYuv_uchar_" + p, ALLOC + "jj") for p in "UVY"]
    names += [mangle("rsAtomic" + op, c) for op in ("Add", "And", "Max", "Min", "Or", "Sub", "Xor")
              for c in ("PVii", "PVjj")]
    names += [mangle("rsAtomicCas", "PViii"), mangle("rsAtomicCas", "PVjjj")]
    names += [mangle("rsAtomic" + op, c) for op in ("Inc", "Dec") for c in ("PVi", "PVj")]
    names += [mangle("rsClamp", e * 3) for e in "chijst"]
    names += no_handler_names()
    names += [mangle("rsDebug", "PKc" + "Dv%d_%s" % (n, e)) for n in VEC for e in E9]
    names += [mangle("rsDebug", "PKc" + c) for c in
              "PK12rs_matrix2x2 PK12rs_matrix3x3 PK12rs_matrix4x4 PKv c d f ff fff ffff h i j l "
              "m s t x y".split()]
    names += [mangle("rsFrac", "f"), mangle("rsIsObject", ALLOC),
              mangle("rsSetObject", "P13rs_allocationS_")]
    names += matrix_names()
    names += family(["rsPackColorTo8888"], ["fff", "ffff", "Dv3_f", "Dv4_f"])
    names += ["rsUnpackColor8888"]
    names += [mangle("rsSample", ALLOC + "10rs_sampler" + c) for c in ("f", "Dv2_f")]
    names += [mangle("rsYuvToRGBA_float4", "hhh"), mangle("rsYuvToRGBA_uchar4", "hhh")]
    return names


# --- device block lists: built-ins kernels for a named OpenCL device must not reach -----

def blocked_cpu_names():
    names = family("native_log native_tan native_sqrt native_exp10 native_log10 native_recip "
                   "native_rsqrt".split(), F1)
    names += family(["native_powr"], F2)
    names += family("erf erfc lgamma tgamma".split(), F1)
    names += family(["lgamma"], FPI)
    names += [mangle(b, "Dv3_%sS_" % e) for b in ("max", "min") for e in "lm"]
    names += [mangle("clamp", c) for e in "lm" for c in ("Dv3_%sS_S_" % e, "Dv3_" + e * 3)]
    for prefix in ("int", "char", "uint", "float", "short", "uchar", "ushort"):
        names += [mangle("convert_%s2" % prefix, "Dv2_d")]
        names += [mangle("convert_%s3" % prefix, "Dv3_" + e) for e in "dlm"]
        names += [mangle("convert_%s4" % prefix, "Dv4_d")]
    for prefix in ("long", "ulong"):
        names += [mangle("convert_%s2" % prefix, "Dv2_" + e) for e in "dlm"]
        for n in (3, 4):
            names += family(["convert_%s%d" % (prefix, n)], ["Dv%d_%s" % (n, e) for e in E10])
    for n in VEC:
        names += family(["convert_double%d" % n], ["Dv%d_%s" % (n, e) for e in E10])
    return names


def blocked_gpu_names():
    names = family("fast_normalize native_normalize erf erfc sign tgamma normalize".split(), F1)
    names += family(["powr"], F2)
    return names


def no_handler_names():
    """Conversion built-ins that no handler lowers: they stay as they are."""
    return [mangle("rsClearObject", "P10rs_sampler"), mangle("rsClearObject", "P13rs_allocation")]


# --- matrix helpers: call keys and the helper each key selects ------------------

# Matrix arguments are pointers: ("M", N, space) to an NxN matrix, ("Pf", space) to float.
# The others are values: "j" (i32), "f" (float) and the vectors "f2", "f3", "f4", "i4".
VALUE_KEYS = {"j": "i32", "f": "float", "f2": "<2 x float>", "f3": "<3 x float>",
              "f4": "<4 x float>", "i4": "<4 x i32>"}
VALUE_CODES = {"j": "j", "f": "f", "f2": "Dv2_f", "f3": "Dv3_f", "f4": "Dv4_f", "i4": "Dv4_i"}
# Pointer qualifiers of the helper names, by address space. CV qualifiers come before the
# address space, and a private pointee is unqualified.
SPACE_QUALIFIERS = {0: "", 1: "U3AS1", 2: "KU3AS2", 3: "U3AS3"}
DESTINATIONS = (0, 1, 3)
SOURCES = (0, 1, 2, 3)
# The one key whose helper no module defines.
UNDEFINED_MATRIX_HELPER = "_ZL16rsMatrixMultiplyP21rs_matrix3x3_internalDv4_f"


def matrix_forms():
    """(operation, parameters, spaces per pointer parameter) of every helper of the map.

    Parameters are written with None in place of each pointer's space; the spaces tuple
    lists the allowed spaces of the pointers in order."""
    forms = []
    M = lambda n: ("M", n, None)
    for n in (2, 3, 4):
        forms.append(("rsMatrixGet", [M(n), "j", "j"], [SOURCES]))
        forms.append(("rsMatrixSet", [M(n), "j", "j", "f"], [(0,)]))
    for op in ("rsMatrixLoadIdentity", "rsMatrixTranspose"):
        for n in (2, 3, 4):
            forms.append((op, [M(n)], [DESTINATIONS]))
    for op, floats in (("rsMatrixInverse", 0), ("rsMatrixInverseTranspose", 0),
                       ("rsMatrixLoadFrustum", 6), ("rsMatrixLoadOrtho", 6),
                       ("rsMatrixLoadPerspective", 4), ("rsMatrixLoadRotate", 4),
                       ("rsMatrixRotate", 4), ("rsMatrixLoadScale", 3),
                       ("rsMatrixLoadTranslate", 3), ("rsMatrixScale", 3),
                       ("rsMatrixTranslate", 3)):
        forms.append((op, [M(4)] + ["f"] * floats, [DESTINATIONS]))
    for n in (2, 3, 4):
        forms.append(("rsMatrixLoad", [M(n), ("Pf", None)], [DESTINATIONS, SOURCES]))
        forms.append(("rsMatrixLoad", [M(n), M(n)], [DESTINATIONS, SOURCES]))
    for n in (2, 3):
        forms.append(("rsMatrixLoad", [M(4), M(n)], [DESTINATIONS, SOURCES]))
    for n in (2, 3, 4):
        forms.append(("rsMatrixLoadMultiply", [M(n), M(n), M(n)],
                      [DESTINATIONS, SOURCES, SOURCES]))
        forms.append(("rsMatrixMultiply", [M(n), M(n)], [DESTINATIONS, SOURCES]))
    for n, v in ((2, "f2"), (3, "f2"), (3, "f3"), (3, "i4"), (4, "f2"), (4, "f3"), (4, "f4"),
                 (4, "i4")):
        forms.append(("rsMatrixMultiply", [M(n), v], [DESTINATIONS]))
    forms.append(("rsMatrixMultiply", [M(3), "f4"], [(0,)]))
    return forms


def with_spaces(params, spaces):
    """The parameters with the pointers' spaces filled in, in order."""
    out, it = [], iter(spaces)
    for p in params:
        out.append(p[:-1] + (next(it),) if isinstance(p, tuple) else p)
    return out


def matrix_key(op, params):
    """The translator's call key: plain name, then "_" and each argument's text."""
    parts = [op]
    for p in params:
        if isinstance(p, str):
            parts.append(VALUE_KEYS[p])
        elif p[0] == "M":
            parts.append("struct.rs_matrix%dx%dAS%dP" % (p[1], p[1], p[2]))
        else:
            parts.append("floatAS%dP" % p[1])
    return "_".join(parts)


def substitution(index):
    """Itanium back-reference to substitution candidate `index` (S_, S0_, ..., SA_, ...)."""
    if index == 0:
        return "S_"
    digits, n = "", index - 1
    while True:
        digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36] + digits
        n //= 36
        if n == 0:
            return "S%s_" % digits


def mangle_helper(op, params):
    """Name of a static OpenCL function: _ZL, the plain name, then each parameter, with the
    older rule for qualified pointees: CV qualifiers before the address space, a qualified
    pointee is one substitution candidate, and a private pointee is unqualified."""
    candidates = []

    def emit(node):
        # node: ("builtin", code) | ("struct", name) | ("vector", n, elem) |
        #       ("qualified", qualifiers, node) | ("pointer", node)
        if node[0] == "builtin":
            return node[1]
        if node in candidates:
            return substitution(candidates.index(node))
        if node[0] == "struct":
            text = "%d%s" % (len(node[1]), node[1])
        elif node[0] == "vector":
            text = "Dv%d_%s" % (node[1], emit(node[2]))
        elif node[0] == "qualified":
            text = node[1] + emit(node[2])
        else:
            text = "P" + emit(node[1])
        candidates.append(node)
        return text

    def pointer(pointee, space):
        if SPACE_QUALIFIERS[space]:
            pointee = ("qualified", SPACE_QUALIFIERS[space], pointee)
        return ("pointer", pointee)

    text = "_ZL%d%s" % (len(op), op)
    for p in params:
        if isinstance(p, str):
            code = VALUE_CODES[p]
            node = (("vector", int(code[2]), ("builtin", code[4])) if code.startswith("Dv")
                    else ("builtin", code))
        elif p[0] == "M":
            node = pointer(("struct", "rs_matrix%dx%d_internal" % (p[1], p[1])), p[2])
        else:
            node = pointer(("builtin", "f"), p[1])
        text += emit(node)
    return text


def matrix_form_name(op, params):
    """Identifier of a helper's shape in matrix_names.h: operation and parameter kinds."""
    kinds = [p if isinstance(p, str) else ("M%d" % p[1] if p[0] == "M" else "Pf")
             for p in params]
    return "_".join([op] + kinds)


def matrix_map():
    """(key, helper name, form name, spaces) of every entry, in the order of matrix_forms."""
    entries = []
    for op, params, allowed in matrix_forms():
        for spaces in itertools.product(*allowed):
            full = with_spaces(params, spaces)
            entries.append((matrix_key(op, full), mangle_helper(op, full),
                            matrix_form_name(op, params), spaces))
    return entries


def check_matrix_map(entries):
    keys = [e[0] for e in entries]
    unique(keys, "matrix map keys")
    unique([e[1] for e in entries], "matrix helper names")
    if len(keys) != 367:
        raise SystemExit("matrix map: %d keys, not 367" % len(keys))
    if UNDEFINED_MATRIX_HELPER not in [e[1] for e in entries]:
        raise SystemExit("matrix map lacks the entry without a helper")
    return entries


def render_matrix_names(entries):
    out = ["// Generated by translator/tables/gen_builtin_tables.py; do not edit by hand.",
           "// The helper functions of the matrix helper module, one line per helper (%d):"
           % (len(entries) - 1),
           "//   FORM(space of each matrix or float pointer parameter, \"helper name\")",
           "// FORM names the operation and its parameters: M2, M3, M4 a pointer to a matrix of",
           "// that size, Pf a pointer to float, j uint, f float, f2/f3/f4 floatN, i4 int4.",
           "// Spaces: 0 private, 1 global, 2 constant, 3 local. The map's entry for",
           "// " + UNDEFINED_MATRIX_HELPER + " has no helper and no line.",
           ""]
    for key, name, form, spaces in entries:
        if name != UNDEFINED_MATRIX_HELPER:
            out.append('%s(%s, "%s")' % (form, ", ".join(str(s) for s in spaces), name))
    out.append("")
    return "\n".join(out)


# --- signature fixer: the types some built-in arguments must have -----------------

# Type codes of the fixer's rows (translator/function_signature_fixer.cpp makes the types).
# A three-element vector of the name arrives widened to four elements on 64-bit inputs.
VECTOR_TYPE_CODES = {("c", 2): "V2I8", ("h", 2): "V2I8", ("s", 2): "V2I16", ("t", 2): "V2I16",
                     ("c", 3): "V4I8", ("h", 3): "V4I8", ("s", 3): "V4I16", ("t", 3): "V4I16",
                     ("c", 4): "V4I8", ("h", 4): "V4I8", ("f", 3): "V4F32"}


def vector_code(code):
    """Type code of a vector parameter code such as Dv3_c."""
    return VECTOR_TYPE_CODES[(code[4], int(code[2]))]


def matrix_size_codes(name):
    """Matrix sizes of the parameters of a matrix built-in, in order; S_ and S2_ repeat the
    first one."""
    sizes = []
    for m in re.finditer(r"(12rs_matrix(\d)x\d)|(S2?_)", name[name.index("rsMatrix"):]):
        sizes.append(m.group(2) if m.group(2) else sizes[0])
    return ["M" + k for k in sizes]


def fixer_rows():
    """(table, argument, name, type code) rows: table A for the matrix built-ins (every
    input), table B for the vector built-ins of 64-bit inputs."""
    rows = []
    for name in matrix_names():
        sizes = matrix_size_codes(name)
        rows.append(("A", 0, name, sizes[0]))
        # Arguments 1 and 2 where they are matrices too.
        for arg in (1, 2):
            if len(sizes) > arg:
                rows.append(("A", arg, name, sizes[arg]))
    V = ["Dv2_c", "Dv2_h", "Dv2_s", "Dv2_t", "Dv3_c", "Dv3_h", "Dv3_s", "Dv3_t", "Dv4_c", "Dv4_h"]

    def b(base, codes, args, vector):
        for code in codes:
            for arg in args:
                rows.append(("B", arg, mangle(base, code), vector_code(vector(code))))

    first = lambda code: code[:5]
    for t in ("char", "uchar", "short", "ushort", "int", "uint", "float", "long", "ulong",
              "double"):
        b("convert_%s2" % t, ["Dv2_c", "Dv2_h", "Dv2_s", "Dv2_t"], [0], first)
    for t in ("char", "uchar", "short", "ushort", "int", "uint", "float"):
        b("convert_%s3" % t, ["Dv3_c", "Dv3_f", "Dv3_h", "Dv3_s", "Dv3_t"], [0], first)
        b("convert_%s4" % t, ["Dv4_c", "Dv4_h"], [0], first)
    for t in ("long", "ulong", "double"):
        b("convert_%s3" % t, ["Dv3_c", "Dv3_f", "Dv3_h", "Dv3_s", "Dv3_t"], [1], first)
        b("convert_%s4" % t, ["Dv4_c", "Dv4_h"], [1], first)
    b("abs", ["Dv2_c", "Dv2_s", "Dv3_c", "Dv3_s", "Dv4_c"], [0], first)
    b("clz", V, [0], first)
    for base in ("max", "min"):
        b(base, [v + "S_" for v in V], [0, 1], first)
    b("clamp", [v + "S_S_" for v in V], [0, 1, 2], first)
    b("clamp", [v + v[4] * 2 for v in V], [0], first)
    b("fdim", ["Dv3_fS_"], [0, 1], first)
    b("step", ["Dv3_fS_"], [0, 1], first)
    b("step", ["Dv3_ff"], [0], first)
    b("step", ["fDv3_f"], [1], lambda code: code[1:])
    b("fract", ["Dv3_fPS_"], [0], first)
    b("ilogb", ["Dv3_f"], [0], first)
    b("rsPackColorTo8888", ["Dv3_f"], [0], first)
    after_allocation = lambda code: code[len(ALLOC):len(ALLOC) + 5]
    for base in ("rsSetElementAt_%s", "rsAllocationVStoreX_%s"):
        for tname, letter, widths in (("char", "c", VEC), ("uchar", "h", VEC),
                                      ("short", "s", (2, 3)), ("ushort", "t", (2, 3))):
            for n in widths:
                b(base % (tname + str(n)), [ALLOC + "Dv%d_%s" % (n, letter) + c for c in COORDS],
                  [1], after_allocation)
    rows.append(("B", 0, "rsUnpackColor8888", "V4I8"))
    return rows


def check_fixer_rows(rows):
    counts = {(t, a): sum(1 for r in rows if r[0] == t and r[1] == a)
              for t in "AB" for a in (0, 1, 2)}
    expected = {("A", 0): 43, ("A", 1): 11, ("A", 2): 3, ("B", 0): 151, ("B", 1): 114,
                ("B", 2): 10}
    if counts != expected:
        raise SystemExit("fixer rows %s differ from %s" % (counts, expected))
    if len({(t, a, n) for t, a, n, _ in rows}) != len(rows):
        raise SystemExit("fixer rows: a name twice in one map")
    if len({n for t, _, n, _ in rows if t == "B"}) != 233:
        raise SystemExit("fixer table B: not 233 names")
    both = [len({n for _, a, n, _ in rows if a == arg}) for arg in (0, 1, 2)]
    if both != [194, 125, 13]:
        raise SystemExit("fixer map sizes with both tables %s" % both)
    return rows


# --- OpenCL declarations: the parameter types each name spells -------------------

# LLVM types of the Itanium builtin codes, and of the OpenCL types named by source name (an
# image is a pointer into global memory, a sampler a 32-bit integer).
BUILTIN_TYPES = {"c": "i8", "h": "i8", "s": "i16", "t": "i16", "i": "i32", "j": "i32",
                 "l": "i64", "m": "i64", "f": "float", "d": "double"}
NAMED_OPENCL_TYPES = {"ocl_image1d": "%opencl.image1d_t addrspace(1)*",
                      "ocl_image2d": "%opencl.image2d_t addrspace(1)*",
                      "ocl_sampler": "i32"}


def spelled_parameters(name):
    """LLVM type text of each parameter an OpenCL name spells: builtin codes, DvN_ vectors,
    pointers with K/V and U3ASn qualifiers, S_/Sn_ back-references and the named OpenCL
    types. Every vector, named, qualified and pointer type is a substitution candidate."""
    m = re.match(r"_Z(\d+)", name)
    encoding = name[m.end() + int(m.group(1)):]
    candidates, pos = [], 0

    def one():
        nonlocal pos
        c = encoding[pos]
        if c == "P":
            pos += 1
            pointee, space = one_qualified()
            t = "%s%s*" % (pointee, " addrspace(%d)" % space if space else "")
            candidates.append(t)
            return t
        if c == "S":
            end = encoding.index("_", pos)
            index = 0 if end == pos + 1 else int(encoding[pos + 1:end], 36) + 1
            pos = end + 1
            return candidates[index]
        if encoding.startswith("Dv", pos):
            end = encoding.index("_", pos)
            lanes = int(encoding[pos + 2:end])
            pos = end + 1
            t = "<%d x %s>" % (lanes, one())
            candidates.append(t)
            return t
        if c.isdigit():
            digits = re.match(r"\d+", encoding[pos:]).group(0)
            start = pos + len(digits)
            pos = start + int(digits)
            t = NAMED_OPENCL_TYPES[encoding[start:pos]]
            candidates.append(t)
            return t
        pos += 1
        return BUILTIN_TYPES[c]

    def one_qualified():
        """A pointee with its qualifiers: (type, address space)."""
        nonlocal pos
        qualified, space = False, 0
        while True:
            if encoding[pos] in "KV":
                pos, qualified = pos + 1, True
            elif encoding.startswith("U3AS", pos):
                space, pos, qualified = int(encoding[pos + 4]), pos + 5, True
            else:
                break
        t = one()
        if qualified:
            candidates.append((t, space))
        return t, space

    params = []
    while pos < len(encoding):
        params.append(one())
    return params


def pointer_math_names(name):
    """The names a pointer-output math built-in is lowered to, for the private, global and
    local space (lgamma becomes lgamma_r, native_sincos sincos)."""
    base = name
    if name.startswith("_Z6lgamma"):
        base = "_Z8lgamma_r" + name[9:]
    elif name.startswith("_Z13native_sincos"):
        base = "_Z6sincos" + name[17:]
    at = base.index("P") + 1
    return [base] + [base[:at] + "U3AS%d" % space + base[at:] for space in (1, 3)]


def opencl_declarations(passing, handler_of):
    """(name, parameter types) of every OpenCL built-in the output may declare: the
    pass-through names, the by-value forms of the large-result built-ins, the per-space
    pointer-output math, the atomics, the image reads and the work-item index kernels
    read."""
    names = set(passing)
    for name, handler in handler_of.items():
        if handler == "CreateReturnWithLargeTypeWrapper":
            names.add(name)
        elif handler in ("rsLgammaFractFrexpSincosModf", "rsRemquo"):
            names.update(pointer_math_names(name))
    for op in ("add", "sub", "and", "or", "xor", "min", "max", "inc", "dec", "cmpxchg"):
        arity = {"inc": 1, "dec": 1, "cmpxchg": 3}.get(op, 2)
        for space in (1, 3):
            for code in "ij":
                names.add(mangle("atomic_" + op, "PVU3AS%d" % space + code * arity))
    names.add(mangle("read_imagef", "11ocl_image2d11ocl_samplerDv2_f"))
    names.add(mangle("read_imagef", "11ocl_image1d11ocl_samplerf"))
    names.add(mangle("get_global_id", "j"))
    return [(n, spelled_parameters(n)) for n in bytewise(names)]


# --- checks and output ----------------------------------------------------------

EXPECTED_HANDLER_COUNTS = [76, 72, 18, 90, 3, 2, 102, 18, 120, 5, 1, 1, 1, 14, 4, 2, 24, 6, 3,
                           4, 2, 4, 1, 100, 1, 1, 1, 46, 43]


def unique(names, what):
    if len(set(names)) != len(names):
        dups = sorted({n for n in names if names.count(n) > 1})
        raise SystemExit("%s: duplicate names %s" % (what, dups[:5]))
    return set(names)


def build_tables():
    passing = unique(pass_through_names(), "pass-through set")
    conversion = unique(conversion_names(), "conversion set")
    handlers = handler_table()
    counts = [len(keys) for _, keys in handlers]
    if counts != EXPECTED_HANDLER_COUNTS:
        raise SystemExit("handler counts %s differ from %s" % (counts, EXPECTED_HANDLER_COUNTS))
    handler_of = {}
    for handler, keys in handlers:
        for key in keys:
            if key in handler_of:
                raise SystemExit("%s has two handlers" % key)
            handler_of[key] = handler
    if len(passing) != 761 or len(conversion) != 767 or len(handler_of) != 765:
        raise SystemExit("set sizes %d/%d/%d" % (len(passing), len(conversion), len(handler_of)))
    if passing & conversion:
        raise SystemExit("names in both sets: %s" % sorted(passing & conversion)[:5])
    if set(handler_of) | set(no_handler_names()) != conversion:
        raise SystemExit("handler keys and conversion set disagree: %s"
                         % sorted(set(handler_of) ^ (conversion - set(no_handler_names())))[:5])
    cpu = unique(blocked_cpu_names(), "Corvexa CPU block list")
    gpu = unique(blocked_gpu_names(), "CVX_GPU Tarnquil 650 block list")
    if len(cpu) != 171 or len(gpu) != 32:
        raise SystemExit("block list sizes %d/%d" % (len(cpu), len(gpu)))
    return passing, handler_of, cpu, gpu, check_fixer_rows(fixer_rows())


def bytewise(names):
    return sorted(names, key=lambda s: s.encode())


def render(matrix):
    passing, handler_of, cpu, gpu, fixes = build_tables()
    opencl = opencl_declarations(passing, handler_of)
    out = ["// Generated by translator/tables/gen_builtin_tables.py; do not edit by hand.",
           "// RenderScript built-in names, each list sorted bytewise:",
           "//   RS_PASS(name)                 kept as a call of the same name (%d)" % len(passing),
           "//   RS_CONV(name, handler)        replaced by the built-in lowering (%d)" % len(handler_of),
           "//   RS_CONV_NOHANDLER(name)       replaced by nothing: left as it is (%d)"
           % len(no_handler_names()),
           "//   RS_BLOCK_CPU(name)            unusable on the device \"Corvexa CPU\" (%d)" % len(cpu),
           "//   RS_BLOCK_GPU(name)            unusable on the device \"CVX_GPU Tarnquil 650\" (%d)"
           % len(gpu),
           "//   RS_FIX(table, arg, name, type)  argument `arg` of the built-in must have the type;",
           "//                                 table A: every input (%d), B: 64-bit inputs (%d)"
           % (sum(1 for r in fixes if r[0] == "A"), sum(1 for r in fixes if r[0] == "B")),
           "//   RS_MATRIX(key, helper)        matrix call key and the helper it selects (%d)"
           % len(matrix),
           "//   RS_OPENCL(name, params)       an OpenCL built-in the output may declare, and the",
           "//                                 LLVM types of the parameters its name spells (%d)"
           % len(opencl),
           "// Define the macros you need before including this file; the others expand to nothing.",
           "",
           "#ifndef RS_PASS", "#define RS_PASS(name)", "#endif",
           "#ifndef RS_CONV", "#define RS_CONV(name, handler)", "#endif",
           "#ifndef RS_CONV_NOHANDLER", "#define RS_CONV_NOHANDLER(name)", "#endif",
           "#ifndef RS_BLOCK_CPU", "#define RS_BLOCK_CPU(name)", "#endif",
           "#ifndef RS_BLOCK_GPU", "#define RS_BLOCK_GPU(name)", "#endif",
           "#ifndef RS_FIX", "#define RS_FIX(table, arg, name, type)", "#endif",
           "#ifndef RS_MATRIX", "#define RS_MATRIX(key, helper)", "#endif",
           "#ifndef RS_OPENCL", "#define RS_OPENCL(name, params)", "#endif", ""]
    out += ['RS_PASS("%s")' % n for n in bytewise(passing)]
    out.append("")
    out += ['RS_CONV("%s", %s)' % (n, handler_of[n]) for n in bytewise(handler_of)]
    out.append("")
    out += ['RS_CONV_NOHANDLER("%s")' % n for n in bytewise(no_handler_names())]
    out.append("")
    out += ['RS_BLOCK_CPU("%s")' % n for n in bytewise(cpu)]
    out.append("")
    out += ['RS_BLOCK_GPU("%s")' % n for n in bytewise(gpu)]
    out.append("")
    out += ['RS_FIX(%s, %d, "%s", %s)' % row
            for row in sorted(fixes, key=lambda r: (r[0], r[1], r[2].encode()))]
    out.append("")
    helper_of = {key: name for key, name, _, _ in matrix}
    out += ['RS_MATRIX("%s", "%s")' % (k, helper_of[k]) for k in bytewise(helper_of)]
    out.append("")
    out += ['RS_OPENCL("%s", "%s")' % (n, ", ".join(p)) for n, p in opencl]
    out += ["", "#undef RS_PASS", "#undef RS_CONV", "#undef RS_CONV_NOHANDLER", "#undef RS_BLOCK_CPU",
            "#undef RS_BLOCK_GPU", "#undef RS_FIX", "#undef RS_MATRIX", "#undef RS_OPENCL", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="fail when a checked-in file differs from the generated text")
    parser.add_argument("--output", default=DEFAULT_OUTPUT)
    parser.add_argument("--matrix-names", default=DEFAULT_MATRIX_NAMES)
    args = parser.parse_args()
    matrix = check_matrix_map(matrix_map())
    files = [(args.output, render(matrix)), (args.matrix_names, render_matrix_names(matrix))]
    if args.check:
        stale = False
        for path, text in files:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except OSError as e:
                print("gen_builtin_tables: cannot read %s: %s" % (path, e), file=sys.stderr)
                return 1
            if current != text:
                print("gen_builtin_tables: %s is out of date; run %s" % (path, sys.argv[0]),
                      file=sys.stderr)
                stale = True
        return 1 if stale else 0
    for path, text in files:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
