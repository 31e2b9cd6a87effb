#!/usr/bin/env python3
"""Command-line tests of ostrel: refusals with their exact messages, translated scripts and
the independent checks of the output files.

Environment (set by ctest): OSTREL (the program), OSTREL_FIXTURES (assembled fixtures),
OSTREL_FIXTURE_SOURCES (their .ll sources, which hold the expected diagnostics as
"; DIAG:" lines and FileCheck lines for the translated output), LLVM_BIN (llvm-dis,
llvm-bcanalyzer, FileCheck) and OSTREL_FAILING_CALLS_PRELOAD (the LD_PRELOAD value that
makes one call of a commit fail, see kit/failing_calls_shim.c).
"""

import collections
import fcntl
import hashlib
import os
import pwd
import re
import resource
import select
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reflection_reader  # noqa: E402

OSTREL = os.environ.get("OSTREL", "ostrel")
FIXTURES = os.environ.get("OSTREL_FIXTURES", ".")
SOURCES = os.environ.get("OSTREL_FIXTURE_SOURCES", ".")
LLVM_BIN = os.environ.get("LLVM_BIN", "/usr/lib/llvm-14/bin")
SANITIZED = os.environ.get("OSTREL_SANITIZED", "") in ("1", "ON", "TRUE")
FAILING_CALLS_PRELOAD = os.environ.get("OSTREL_FAILING_CALLS_PRELOAD", "")

STOPS = " stops the compilation.\n"
# The levels a whole translation is tried at; OSTREL_LEVELS (comma-separated) picks some of
# them, so that the build can run the levels side by side.
LEVELS = tuple(os.environ.get("OSTREL_LEVELS", "-O0,-O1,-O2,-Os,-Oz,-O3").split(","))
# A script that every stage built so far translates.
TRANSLATED = "translate_gate32"


def fixture(name):
    return os.path.join(FIXTURES, name + ".bc")


def expected_diagnostic(name):
    """The "; DIAG:" lines of a fixture source, joined as they appear on the error stream."""
    lines = []
    with open(os.path.join(SOURCES, name + ".ll"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("; DIAG:"):
                text = line[len("; DIAG:"):].rstrip("\n")
                lines.append(text[1:] if text.startswith(" ") else text)
    return "".join(line + "\n" for line in lines)


def run(args, stdin=None, preexec_fn=None, timeout=60):
    return subprocess.run([OSTREL] + args, input=stdin, capture_output=True, timeout=timeout,
                          preexec_fn=preexec_fn)


class OstrelTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.tmp = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp, name)

    def assertRefused(self, result, stderr, outputs=()):
        self.assertEqual(result.returncode, 1, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr.decode(), stderr)
        for output in outputs:
            self.assertFalse(os.path.exists(output), output + " was written")


# One row per refusal: fixture, extra arguments, the code's text on the last line. The
# failing check's own diagnostic comes from the fixture's "; DIAG:" lines.
REFUSALS = [
    ("refuse_missing_foreach_name", [], "missing #rs_export_foreach_name_metadata"),
    ("refuse_missing_foreach", [], "missing #rs_export_foreach_metadata"),
    ("refuse_missing_kernel_function", [], "missing renderscript function"),
    ("refuse_malformed_signature", [], "unsupported renderscript bitcode"),
    ("refuse_duplicate_kernel", [], "unsupported renderscript bitcode"),
    ("accepted_gate64", ["-disallow-64bit-operations"], "disallowed 64bit operation"),
    ("refuse_graphics_type", [], "unsupported renderscript type"),
    ("refuse_weak_function", [], "unsupported linkage type"),
    ("refuse_hidden_global", [], "unsupported visibility"),
    ("refuse_inreg_parameter", [], "unsupported parameter attribute"),
    ("refuse_external_function", [], "unsupported external function"),
    ("refuse_uwtable_kernel", [], "unsupported function attribute"),
    ("refuse_call_through_bitcast", [], "unsupported instruction"),
    ("refuse_kernel_called", [], "kernel used by other functions"),
    ("refuse_pointer_global", [], "unsupported pointer type global variable"),
    ("refuse_unnamed_global", [], "global variable without name"),
    ("refuse_declared_global", [], "fail to transform rs function"),
    ("refuse_two_block_kernel", [], "unsupported antutu rs features"),
    ("refuse_extra_builtin", [], "unsupported antutu rs features"),
    ("unverified_dominance", [], "unsupported renderscript bitcode"),
    ("refuse_ambiguous_signature", [], "ambiguous old kernel signature"),
    ("refuse_kernel_shape", [], "unsupported renderscript bitcode"),
    ("refuse_ambiguous_allocation", [], "ambiguous rs_allocation struct declaration"),
    ("refuse_select_allocation", [], "fail to find rs_allocation bitcast"),
    ("refuse_external_helper_global", [], "fail to transform rs function"),
    ("refuse_no_kernels", [], "missing kernel"),
    ("refuse_no_kernels", ["-device", "Corvexa CPU"], "missing kernel"),
    ("blocked_on_gpu", ["-device", "CVX_GPU Tarnquil 650"], "missing kernel"),
]


class RefusalTest(OstrelTest):
    def test_refused_scripts(self):
        for name, args, text in REFUSALS:
            with self.subTest(name=name, args=args):
                a, b = self.path("a.spir"), self.path("b.spir")
                result = run([fixture(name), "-spir32", a, "-spir64", b] + args)
                self.assertRefused(result, expected_diagnostic(name) + "FATAL ERROR: " + text + STOPS,
                                   [a, b])

    def test_bad_inputs(self):
        text = self.path("text.bc")
        with open(text, "w") as f:
            f.write("define void @root() {\n  ret void\n}\n")
        empty = self.path("empty.bc")
        open(empty, "wb").close()
        out = self.path("out.spir")
        cases = [
            ("not bitcode", [text, "-spir32", out],
             "FATAL ERROR: Invalid bitcode signature" + STOPS),
            ("empty input", [empty, "-spir32", out],
             "FATAL ERROR: file too small to contain bitcode header" + STOPS),
            ("missing input", [self.path("missing.bc"), "-spir32", out],
             "FATAL ERROR: failed to open %s (No such file or directory).\n"
             % self.path("missing.bc")),
            ("no output named", [fixture(TRANSLATED)],
             "FATAL ERROR: output name not specified use -spir32 or -spir64\n"),
            ("opaque-pointer bitcode", [fixture("opaque_pointers"), "-spir32", out],
             "FATAL ERROR: Opaque pointers are only supported in -opaque-pointers mode "
             "(Producer: 'LLVM14.0.6' Reader: 'LLVM 14.0.6')" + STOPS),
            ("opaque pointers requested", ["-opaque-pointers", fixture(TRANSLATED),
                                           "-spir32", out],
             "FATAL ERROR: opaque pointers are not supported\n"
             "FATAL ERROR: unsupported renderscript bitcode" + STOPS),
            ("output in a missing directory", [fixture(TRANSLATED), "-spir32",
                                               self.path("no/such/dir/out.spir")],
             "FATAL ERROR: failed to write %s\n" % self.path("no/such/dir/out.spir")
             + "FATAL ERROR: No such file or directory" + STOPS),
            ("output is a directory", [fixture(TRANSLATED), "-spir32", self.tmp],
             "FATAL ERROR: failed to write %s\n" % self.tmp
             + "FATAL ERROR: Is a directory" + STOPS),
            ("full disk", [fixture(TRANSLATED), "-spir32", "/dev/full"],
             "FATAL ERROR: failed to write /dev/full\n"
             "FATAL ERROR: No space left on device" + STOPS),
            ("both outputs to standard output", [fixture(TRANSLATED), "-spir32", "-",
                                                 "-spir64", "-"],
             "FATAL ERROR: -spir32 and -spir64 both name standard output (-): "
             "name a file for one of them\n"),
        ]
        for what, args, stderr in cases:
            with self.subTest(what):
                result = run(args)
                self.assertRefused(result, stderr, [out])
                self.assertEqual(result.stdout, b"")

    def test_truncated_and_corrupt_bitcode(self):
        # LLVM's own texts vary with the damage; what matters is a clean refusal (or a
        # module that still verifies), never a crash and never a partial output file.
        with open(fixture(TRANSLATED), "rb") as f:
            good = f.read()
        damaged = [("truncated at %d" % n, good[:n]) for n in (40, len(good) // 2, len(good) - 4)]
        # A few samples here; the unit tests go through many more in-process.
        for at in range(len(good) // 8, len(good), len(good) // 8):
            data = bytearray(good)
            data[at] ^= 0xFF
            damaged.append(("byte %d flipped" % at, bytes(data)))
        out = self.path("out.spir")
        for what, data in damaged:
            with self.subTest(what):
                bad = self.path("bad.bc")
                with open(bad, "wb") as f:
                    f.write(data)
                result = run([bad, "-spir32", out])
                self.assertIn(result.returncode, (0, 1), result.stderr)
                if result.returncode == 1:
                    stderr = result.stderr.decode(errors="replace")
                    self.assertTrue(stderr.startswith("FATAL ERROR: "), stderr)
                    self.assertTrue(stderr.endswith(STOPS), stderr)
                    self.assertFalse(os.path.exists(out))
                elif os.path.exists(out):
                    os.remove(out)

    def test_unknown_options_are_refused_by_the_option_parser(self):
        for args in (["-O4"], ["-spir128", "x"], ["-disallow-64bit-operations=maybe"]):
            with self.subTest(args=args):
                result = run([fixture(TRANSLATED), "-spir32", self.path("o")] + args)
                self.assertEqual(result.returncode, 1)
                self.assertFalse(os.path.exists(self.path("o")))

    def test_input_too_large_for_the_format(self):
        # Sizes in the output are 32-bit; a larger input (sparse files here, just over the
        # limit and 5 GiB) is refused before it is read, be it named or given as standard
        # input, with the limit. (Streams are read under the same rule; the unit tests show
        # that with a small limit.)
        huge = self.path("huge.bc")
        for size in (2 ** 32, 5 << 30):
            with open(huge, "wb") as f:
                f.truncate(size)
            with open(huge, "rb") as stdin:
                for what, args, kwargs in (("named", [huge], {}),
                                           ("standard input", [], {"stdin": stdin})):
                    with self.subTest(what, size=size):
                        result = subprocess.run([OSTREL] + args + ["-spir32", self.path("o")],
                                                capture_output=True, timeout=60, **kwargs)
                        self.assertRefused(
                            result, "FATAL ERROR: %s is too large: the limit is 4294967295 "
                            "bytes\n" % (huge if args else "standard input")
                            + "FATAL ERROR: unsupported renderscript bitcode" + STOPS,
                            [self.path("o")])
                        # Nothing of it was read: the shared offset of standard input has
                        # not moved.
                        self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), 0)


def call_chain_script(shape, length, params=1):
    """LLVM assembly of a one-kernel script whose kernel reaches `length` internal helpers:
    down a chain (each calls the next, passing its `params` parameters on) or side by side
    (the kernel feeds each helper's result to the next)."""
    kernel = """define void @root(<4 x i8>* %in, <4 x i8>* %out, i32 %x) {
entry:
  %g0 = uitofp i32 %x to float
{calls}
  %uv0 = insertelement <2 x float> undef, float %g, i32 0
  %uv = call <2 x float> @_Z3madDv2_fS_S_(<2 x float> %uv0, <2 x float> %uv0, <2 x float> %uv0)
  %alloc = load [1 x i32], [1 x i32]* bitcast (%struct.rs_allocation* @gIn to [1 x i32]*), align 4
  %smp = load [1 x i32], [1 x i32]* bitcast (%struct.rs_sampler* @gSampler to [1 x i32]*), align 4
  %t = call <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32] %alloc, [1 x i32] %smp, <2 x float> %uv)
  %r = call float @_Z5rsqrtf(float %g)
  %s = call float @_Z4sqrtf(float %r)
  %u = call float @_Z4atanf(float %s)
  %c = insertelement <4 x float> %t, float %u, i32 0
  %px = call <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float> %c)
  store <4 x i8> %px, <4 x i8>* %out
  ret void
}
"""
    if shape == "chain":
        names = ["%a"] if params == 1 else ["%%a%d" % i for i in range(params)]
        values = ", ".join("float " + name for name in names)
        calls = "  %g = call float @h0(" + ", ".join(["float %g0"] * params) + ")"
        helpers = ["define internal float @h%d(%s) {\n  %%r = call float @h%d(%s)\n"
                   "  ret float %%r\n}\n" % (i, values, i + 1, values) for i in range(length - 1)]
        helpers.append("define internal float @h%d(%s) {\n  %%r = fadd float %s, 1.0\n"
                       "  ret float %%r\n}\n" % (length - 1, values, names[0]))
    else:
        calls = "\n".join("  %%g%d = call float @h%d(float %%g%d)" % (i + 1, i, i)
                          for i in range(length)) + "\n  %%g = fadd float %%g%d, 1.0" % length
        helpers = ["define internal float @h%d(float %%a) {\n  ret float %%a\n}\n" % i
                   for i in range(length)]
    declarations = """declare <2 x float> @_Z3madDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare <4 x float> @_Z8rsSample13rs_allocation10rs_samplerDv2_f([1 x i32], [1 x i32], <2 x float>)
declare float @_Z5rsqrtf(float)
declare float @_Z4sqrtf(float)
declare float @_Z4atanf(float)
declare <4 x i8> @_Z17rsPackColorTo8888Dv4_f(<4 x float>)
!\\23rs_export_foreach_name = !{!0}
!\\23rs_export_foreach = !{!1}
!0 = !{!"root"}
!1 = !{!"3"}
"""
    return ('target datalayout = "e-m:e-p:32:32-Fi8-i64:64-v128:64:128-a:0:32-n32-S64"\n'
            'target triple = "armv7-none-linux-gnueabi"\n'
            "%struct.rs_allocation = type { i32* }\n%struct.rs_sampler = type { i32* }\n"
            "@gIn = common global %struct.rs_allocation zeroinitializer, align 4\n"
            "@gSampler = common global %struct.rs_sampler zeroinitializer, align 4\n"
            + kernel.replace("{calls}", calls)
            + "".join(helpers) + declarations)


def assemble(text, path):
    subprocess.run([os.path.join(LLVM_BIN, "llvm-as"), "-", "-o", path], input=text.encode(),
                   check=True)


class LimitTest(OstrelTest):
    def test_deep_call_chains(self):
        # LLVM's interprocedural passes recurse along call chains, once per function and
        # parameter. The translation runs on a stack of its own, whatever the stack the
        # program was started with (256 KiB here, which 5,000 helpers down a chain overflow
        # when the passes run on it): 5,000 helpers translate at -O2 down a chain and side by
        # side. 2,049 helpers passing 127 parameters on are more functions and parameters than
        # the translation's stack is trusted with (2,048 x 128): refused, never a crash. (The
        # benchmark translates a chain of 100,000.)
        def small_stack():
            resource.setrlimit(resource.RLIMIT_STACK, (256 << 10, 256 << 10))

        for shape, length, params, returncode in (("chain", 5000, 1, 0), ("siblings", 5000, 1, 0),
                                                  ("chain", 2049, 127, 1)):
            with self.subTest(shape=shape, length=length, params=params):
                script, out = self.path("deep.bc"), self.path("deep.spir")
                assemble(call_chain_script(shape, length, params), script)
                # Megabytes of bitcode, parsed twice: slow under the sanitizers on a busy
                # machine.
                result = run([script, "-spir32", out, "-O2"], preexec_fn=small_stack,
                             timeout=600)
                self.assertEqual(result.returncode, returncode, result.stderr[-500:])
                if returncode == 0:
                    self.assertEqual(result.stderr, b"")
                    self.assertIn("define spir_kernel void @root", disassemble(out))
                    os.remove(out)
                else:
                    self.assertRefused(result, "FATAL ERROR: unsupported renderscript bitcode"
                                       + STOPS, [out])

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory does not fit an address-space "
                     "limit")
    def test_running_out_of_memory_is_a_refusal(self):
        # Folding a constant vector of 2^30 lanes at -O2 asks for 8 GiB at once, past a
        # 2 GiB address-space limit, which the program itself fits well within.
        source = call_chain_script("chain", 1).replace(
            "  %g = call float @h0(float %g0)\n",
            "  %v = insertelement <1073741824 x i8> zeroinitializer, i8 1, i32 0\n"
            "  %e = extractelement <1073741824 x i8> %v, i32 %x\n"
            "  %ef = uitofp i8 %e to float\n"
            "  %g = fadd float %g0, %ef\n")
        script, out = self.path("huge_vector.bc"), self.path("huge_vector.spir")
        assemble(source, script)

        def limited_memory():
            resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))

        self.assertEqual(run([script, "-spir32", out, "-O0"]).returncode, 0)
        os.remove(out)
        result = run([script, "-spir32", out, "-O2"], preexec_fn=limited_memory)
        self.assertRefused(result, "FATAL ERROR: out of memory\n"
                           "FATAL ERROR: unsupported renderscript bitcode" + STOPS, [out])


def disassemble(path):
    """llvm-dis text of a file, without the lines that name the files read and written."""
    text = subprocess.run([os.path.join(LLVM_BIN, "llvm-dis"), path, "-o", "-"],
                          capture_output=True, check=True).stdout.decode()
    text = re.sub(r"\A; ModuleID = .*\n", "", text)
    return re.sub(r"^source_filename = .*\n", "", text, flags=re.M)


def file_check(text, source, prefixes):
    """Runs FileCheck with the CHECK lines of a fixture source over `text`; returns its
    report, empty when every check holds."""
    result = subprocess.run(
        [os.path.join(LLVM_BIN, "FileCheck"), "--allow-unused-prefixes",
         "--check-prefixes=" + ",".join(prefixes), os.path.join(SOURCES, source + ".ll")],
        input=text.encode(), capture_output=True)
    return "" if result.returncode == 0 else result.stderr.decode(errors="replace")


# The globals a kernel takes, by class: pointers, allocations, 1D images, 2D images,
# samplers.
NO_GLOBALS = ([], [], [], [], [])
SAMPLED = ([], [], [], ["gIn"], ["gSampler"])
POINTER_GLUT = (["gLut"], [], [], ["gIn"], ["gSampler"])


class OutputChecks(OstrelTest):
    GATE_KERNELS = [("root", 1, 1, 0, SAMPLED), ("blur", 1, 1, 0, SAMPLED)]

    def check_output(self, output, source, kernels, context=(0, []), bcanalyzer=True):
        """Checks the header and tables of an output file; `kernels` lists one
        (name, input, output, flags, globals by class) per kernel slot, an empty slot as
        ("", 0, 0, 0, NO_GLOBALS); `context` is the global context's size and its
        (name, offset, size) fields. Returns the file's bytes."""
        with open(output, "rb") as f:
            data = f.read()
        info = reflection_reader.read(data)
        # The header.
        self.assertEqual(info["wrapper_version"], 0)
        self.assertEqual(info["cpu_type"], 0)
        self.assertEqual(info["version"], 2)
        self.assertEqual((info["reserved28"], info["reserved52"]), (0, 0))
        sha1sum = subprocess.run(["sha1sum", source], capture_output=True, check=True)
        self.assertEqual(info["digest"].hex(), sha1sum.stdout.decode().split()[0])
        # The global context, then one record per kernel slot with its flags, its globals by
        # class and one argument entry (value 2) per global and per input or output flag.
        size, fields = context
        self.assertEqual(info["global_context_size"], size)
        self.assertEqual([(f["name"], f["offset"], f["size"]) for f in info["global_context"]],
                         fields)
        self.assertEqual(info["global_context_table"], 88 if fields else 0)
        self.assertEqual(info["kernel_table"], 88 + 12 * len(fields))
        self.assertEqual([(k["name"], k["input"], k["output"], k["flags"])
                          for k in info["kernels"]], [k[:4] for k in kernels])
        any_globals = False
        for k, expected in zip(info["kernels"], kernels):
            classes = expected[4]
            names = [name for names in classes for name in names]
            any_globals = any_globals or bool(names)
            self.assertEqual((k["counts"], k["globals"], k["padding"]),
                             ([len(names) for names in classes], names, 0))
            if not names:
                self.assertEqual(k["global_name_list"], 0)
            self.assertEqual(k["arguments"], [2] * (len(names) + k["input"] + k["output"]))
        self.assertEqual(info["global_name_table"] != 0, any_globals)
        self.assertEqual(data[info["string_table"]], 0)  # the empty string comes first
        self.assertEqual(info["bitcode_offset"] % 4, 0)
        self.assertLess(info["bitcode_offset"] - info["string_table"], 100)
        self.assertEqual(info["bitcode_offset"] + info["bitcode_size"], len(data))
        self.assertEqual(info["bitcode"][:4], b"BC\xc0\xde")
        if not bcanalyzer:
            return data

        # LLVM's tools find the bitcode through the wrapper header.
        dump = subprocess.run([os.path.join(LLVM_BIN, "llvm-bcanalyzer"), "-dump", output],
                              capture_output=True, check=True).stdout.decode()
        wrapper = re.search(r"<BITCODE_WRAPPER_HEADER Magic=0x0b17c0de Version=0x0+ "
                            r"Offset=0x([0-9a-f]+) Size=0x([0-9a-f]+)", dump)
        self.assertIsNotNone(wrapper, dump[:300])
        self.assertEqual(int(wrapper.group(1), 16), info["bitcode_offset"])
        self.assertEqual(int(wrapper.group(2), 16), info["bitcode_size"])
        self.assertRegex(dump, r"\A<BITCODE_WRAPPER_HEADER[^\n]*\n<IDENTIFICATION_BLOCK_ID")
        return data


class TranslationTest(OutputChecks):
    def test_whole_translation_at_every_level(self):
        # Each fixture for both targets at every level: the output reads back, carries what
        # its FileCheck lines require, and a second run writes the same bytes.
        cases = [
            ("translate_gate32", [], ["BOTH"], self.GATE_KERNELS),
            ("translate_gate32", ["-device", "Corvexa CPU"], ["BLOCKED"],
             [("root", 1, 1, 0, SAMPLED), ("", 0, 0, 0, NO_GLOBALS)]),
            ("translate_userdata64", [], [], [("root", 1, 1, 2, SAMPLED)]),
            # float3 arguments of a 64-bit input in the ABI's <4 x i32>.
            ("translate_coerced64", [], [], [("root", 0, 1, 0, SAMPLED)]),
            # Every class of global; the context's total is its size under the SPIR layout
            # (a float3 takes 12 bytes in a 16-byte slot).
            ("translate_globals32", [], ["BOTH"],
             [("root", 1, 1, 1, (["gLut"], ["gTable"], ["gCurve"], ["gIn"], ["gSampler"])),
              ("blur", 1, 1, 1, SAMPLED)]),
            ("translate_kernel_linkage", [], [],
             [(".helper_root", 1, 1, 0, SAMPLED), ("blur", 1, 1, 0, SAMPLED),
              ("sharpen", 1, 1, 0, SAMPLED)]),
            # A pointer global read two helper levels down and through mutual recursion.
            ("e2e_pointer_depth", [], [], [("root", 0, 1, 0, POINTER_GLUT)]),
            ("translate_pointer_recursion", [], [], [("ring", 0, 1, 0, POINTER_GLUT)]),
            # Untyped element copies, the getter declared before the setter and after it.
            ("e2e_untyped_copy", [], [],
             [("copy", 0, 1, 0, ([], ["gSrc", "gDst", "gLine", "gLineOut"], [], ["gIn"],
                                 ["gSampler"]))]),
        ]
        contexts = {"translate_globals32": (48, [("gTint", 0, 16), ("gOffset", 16, 12),
                                                 ("gScale", 32, 8), ("gCount", 40, 4),
                                                 ("gFlag", 44, 1)])}
        for name, args, prefixes, kernels in cases:
            for level in LEVELS:
                with self.subTest(name=name, args=args, level=level):
                    outputs = {t: self.path("%s.%s" % (name, t)) for t in ("spir32", "spir64")}
                    command = [fixture(name), "-spir32", outputs["spir32"], "-spir64",
                               outputs["spir64"], level] + args
                    result = run(command)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    first = {t: self.check_output(o, fixture(name), kernels,
                                                  contexts.get(name, (0, [])),
                                                  bcanalyzer=level == "-O0")
                             for t, o in outputs.items()}
                    self.assertEqual(run(command).returncode, 0)
                    for target, output in outputs.items():
                        with open(output, "rb") as f:
                            self.assertEqual(f.read(), first[target], target + " differs")
                        text = disassemble(output)
                        checks = ["CHECK", target.upper()] + prefixes
                        if level == "-O0":
                            checks += ["O0", target.upper() + "-O0"]
                            self.assertNotIn("llvm.lifetime", text)
                        self.assertEqual(file_check(text, name, checks), "", target)

    def test_device_names_are_compared_exactly(self):
        # Only "CVX_GPU Tarnquil 650" blocks sign; other names, or other spellings of it,
        # block nothing.
        for device in ("Corvexa CPU", "cvx_gpu tarnquil 650", "CVX_GPU Tarnquil 650 ", ""):
            with self.subTest(device=device):
                out = self.path("o.spir")
                result = run([fixture("blocked_on_gpu"), "-spir64", out, "-device", device])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.check_output(out, fixture("blocked_on_gpu"),
                                  [("root", 0, 1, 0, SAMPLED)], bcanalyzer=False)


class OutputTest(OutputChecks):
    def test_only_spir64(self):
        b = self.path("b.spir")
        result = run([fixture(TRANSLATED), "-spir64", b])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.tmp), ["b.spir"])
        self.check_output(b, fixture(TRANSLATED), self.GATE_KERNELS)

    def test_standard_input_and_output(self):
        with open(fixture(TRANSLATED), "rb") as f:
            source = f.read()
        out = self.path("from_stdin.spir")
        self.assertEqual(run(["-spir32", out], stdin=source).returncode, 0)
        self.check_output(out, fixture(TRANSLATED), self.GATE_KERNELS)
        result = run(["-", "-spir32", "-"], stdin=source)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            self.assertEqual(result.stdout, f.read())

    def test_started_with_child_signals_ignored(self):
        # The translator waits for a process of its own; an ignored SIGCHLD passed on by
        # whoever started it must not get in the way.
        out = self.path("o.spir")
        result = run([fixture(TRANSLATED), "-spir32", out],
                     preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.check_output(out, fixture(TRANSLATED), self.GATE_KERNELS)

    def test_input_overwritten_by_the_first_output(self):
        # The input is read once into memory owned by the program: writing the 32-bit output
        # over a large input file must not change what the 64-bit run translates.
        with open(fixture(TRANSLATED), "rb") as f:
            bitcode = f.read()
        # A wrapper header in front of the bitcode and zeros behind it make the file large.
        padded = (b"\xde\xc0\x17\x0b" + (0).to_bytes(4, "little") + (20).to_bytes(4, "little")
                  + len(bitcode).to_bytes(4, "little") + (0).to_bytes(4, "little") + bitcode
                  + b"\0" * (64 * 1024))
        src = self.path("input.bc")
        with open(src, "wb") as f:
            f.write(padded)
        digest = hashlib.sha1(padded).hexdigest()
        b = self.path("b.spir")
        result = run([src, "-spir32", src, "-spir64", b])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(b, "rb") as f:
            info = reflection_reader.read(f.read())
        self.assertEqual(info["digest"].hex(), digest)
        reference = self.path("reference.spir")
        self.assertEqual(run([fixture(TRANSLATED), "-spir64", reference]).returncode, 0)
        self.assertEqual(disassemble(b), disassemble(reference))

    def test_a_failed_run_leaves_no_output(self):
        # Outputs are written only once every translation succeeded: when the 64-bit run or
        # its output fails, no 32-bit output is left either (nothing on standard output), and
        # a file already there stays as it was, byte for byte; no temporary file remains.
        # After a failed 32-bit run the 64-bit run is not attempted.
        a, b = self.path("a.spir"), self.path("b.spir")
        missing = self.path("none/b.spir")
        no_space = "FATAL ERROR: No space left on device" + STOPS
        no_such = "FATAL ERROR: No such file or directory" + STOPS
        cases = [
            ("64-bit output on a full disk", TRANSLATED, ["-spir32", a, "-spir64", "/dev/full"],
             "FATAL ERROR: failed to write /dev/full\n" + no_space),
            ("64-bit output in a missing folder", TRANSLATED, ["-spir32", a, "-spir64", missing],
             "FATAL ERROR: failed to write %s\n" % missing + no_such),
            ("32-bit output to standard output", TRANSLATED, ["-spir32", "-", "-spir64", missing],
             "FATAL ERROR: failed to write %s\n" % missing + no_such),
            ("32-bit output in a missing folder", TRANSLATED,
             ["-spir32", self.path("none/a.spir"), "-spir64", b],
             "FATAL ERROR: failed to write %s\n" % self.path("none/a.spir") + no_such),
            ("script refused", "refuse_no_kernels", ["-spir32", a, "-spir64", b],
             "FATAL ERROR: missing kernel" + STOPS),
        ]
        earlier = b"an earlier file\n"
        for existing in (False, True):
            for what, name, args, stderr in cases:
                with self.subTest(what, existing=existing):
                    for path in (a, b):
                        if os.path.exists(path):
                            os.remove(path)
                        if existing:
                            with open(path, "wb") as f:
                                f.write(earlier)
                    result = run([fixture(name)] + args)
                    for path in (a, b):
                        if existing:
                            with open(path, "rb") as f:
                                self.assertEqual(f.read(), earlier, path)
                        else:
                            self.assertFalse(os.path.exists(path), path + " was written")
                    self.assertEqual(sorted(os.listdir(self.tmp)),
                                     ["a.spir", "b.spir"] if existing else [])
                    self.assertEqual(result.stdout, b"")
                    self.assertRefused(result, stderr)

    def test_existing_outputs_are_replaced_as_written_in_place(self):
        # An output file that exists gets the new bytes as if written in place: it keeps its
        # mode, a symbolic link to it stays a link, a special file is written to, and a file
        # without write permission is refused (for a user other than root).
        reference = self.path("reference.spir")
        self.assertEqual(run([fixture(TRANSLATED), "-spir32", reference]).returncode, 0)
        with open(reference, "rb") as f:
            expected = f.read()
        os.remove(reference)
        out, target, link = self.path("out.spir"), self.path("target.spir"), self.path("link.spir")
        for what in ("mode", "link", "special file", "read-only", "read-only folder"):
            if what.startswith("read-only") and os.geteuid() == 0:
                continue  # root may write whatever the permissions say
            with self.subTest(what):
                for name in os.listdir(self.tmp):
                    os.remove(self.path(name))
                destination = out
                if what == "special file":
                    destination = "/dev/null"
                else:
                    with open(out, "wb") as f:
                        f.write(b"earlier")
                    os.chmod(out, {"mode": 0o640, "read-only": 0o444}.get(what, 0o644))
                if what == "link":
                    os.rename(out, target)
                    os.symlink("target.spir", link)
                    destination = link
                if what == "read-only folder":
                    os.chmod(self.tmp, 0o555)
                try:
                    result = run([fixture(TRANSLATED), "-spir32", destination])
                finally:
                    os.chmod(self.tmp, 0o755)
                if what == "read-only":
                    self.assertRefused(result, "FATAL ERROR: failed to write %s\n" % out
                                       + "FATAL ERROR: Permission denied" + STOPS)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"earlier")
                    continue
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                if what == "special file":
                    continue
                written = target if what == "link" else out
                with open(written, "rb") as f:
                    self.assertEqual(f.read(), expected)
                if what == "mode":
                    self.assertEqual(os.stat(out).st_mode & 0o777, 0o640)
                if what == "link":
                    self.assertTrue(os.path.islink(link))
                self.assertEqual(sorted(os.listdir(self.tmp)),
                                 ["link.spir", "target.spir"] if what == "link" else ["out.spir"])

    def test_help_lists_the_programs_own_options(self):
        # Not the LLVM library's (code generators, passes): the translator's options, what "-"
        # stands for and the device names that -device knows.
        result = run(["-help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        self.assertEqual(set(re.findall(r"^\s+--?([\w-]+)", text, re.M)),
                         {"O0", "O1", "O2", "Os", "Oz", "O3", "device",
                          "disallow-64bit-operations", "spir32", "spir64", "help", "help-list",
                          "version"})
        self.assertIn("USAGE: ostrel [options] [renderscript bitcode]", text)
        self.assertIn('standard input when the name is "-"', text)
        self.assertIn('An output named "-" is written to standard output', text)
        self.assertIn('Known -device names: "Corvexa CPU" and "CVX_GPU Tarnquil 650", '
                      'compared exactly', text)

    def test_version_names_the_program_and_its_llvm(self):
        # The program's own version first, then the LLVM it was built with, as llvm-config
        # of the same installation reports it; both spellings of the option.
        llvm = subprocess.run([os.path.join(LLVM_BIN, "llvm-config"), "--version"],
                              capture_output=True, check=True).stdout.decode().strip()
        for option in ("-version", "--version"):
            with self.subTest(option):
                result = run([option])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stdout.decode(),
                                 r"\Aostrel version \d+\.\d+\n  built with LLVM version "
                                 + re.escape(llvm) + r"\n\Z")
                self.assertEqual(result.stderr, b"")


# Users of the output-kind table: root (who runs the tests in CI), "nobody" for a user without
# root's rights, and OTHER, a user without an account, who owns what neither may take over.
try:
    NOBODY = (pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("nobody").pw_gid)
except KeyError:
    NOBODY = (65534, 65534)
OTHER = (4242, 4242)
OWNERS = {"root": (0, 0), "nobody": NOBODY, "other": OTHER, "root:other": (0, OTHER[1])}
EARLIER = {"earlier": b"an earlier file\n", "earlier8k": b"an earlier file\n" * 512,
           "level1": b"1\n", "level2": b"2\n"}
LONG_NAME = "n" * 245 + ".spir"  # 250 bytes: a temporary beside it needs a longer name

Kind = collections.namedtuple("Kind", "what files args status stderr after received run")


def kind(what, files, args, status, stderr, after, received="", **run):
    """A row of OUTPUT_KINDS: `files` are made in a scratch folder, ostrel runs there with
    `args` (the input first), and afterwards the folder must hold exactly `after` (see
    OutputKindTest.snapshot) and standard output, or the reader of a FIFO, `received`.
    `run` sets how ostrel runs: user ("nobody"), fsize (a file size limit, SIGXFSZ
    ignored), stdout ("unlinked", "memfd" or "file NAME"; a pipe by default), mounts
    ((folder, mount point) pairs bound in a private mount namespace), attrs ((folder,
    "+a" or "+i") pairs set with chattr), reader (a FIFO read while ostrel runs), tmpfs
    (a folder made on tmpfs), input (a fixture other than the translated one), fail
    (calls whose first call fails, "call:ERROR,...", see kit/failing_calls_shim.c; the
    unnamed temporaries the rows with linkat or close need are asked of the folder)."""
    return Kind(what, files, args, status, stderr, after, received, run)


def failed(name, error, partly=False, changed=()):
    """The message of a run that failed to write `name`, after writing `changed`."""
    return ("FATAL ERROR: failed to write %s%s\n" % (name, ", which is left partly written"
                                                      if partly else "")
            + "".join("FATAL ERROR: %s was written in full before the failure\n" % output
                      for output in changed)
            + "FATAL ERROR: %s" % error + STOPS)


def unnamed_files_here():
    """Whether the folder the rows run in takes unnamed files (O_TMPFILE)."""
    try:
        os.close(os.open(tempfile.gettempdir(), os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except (OSError, AttributeError):
        return False


def same_file(a, b):
    return ("FATAL ERROR: -spir32 %s and -spir64 %s name the same file: name another file "
            "for one of them\n" % (a, b))


PRIVATE_DEV = [("dir", "dev", 0o755, "root"), ("link", "dev/stdout", "/proc/self/fd/1"),
               ("link", "dev/fd", "/proc/self/fd")]
PRIVATE_DEV_AFTER = {"dev": "dir 0755 root", "dev/stdout": "-> /proc/self/fd/1",
                     "dev/fd": "-> /proc/self/fd"}
MINE = ("dir", "mine", 0o755, "nobody")  # where "nobody" writes the other output
PROTECTED_REGULAR = "/proc/sys/fs/protected_regular"


def host_protects_regular_files():
    """Whether the kernel refuses a creating open of another user's file in a sticky folder
    that anyone may write (fs.protected_regular), as this host is set."""
    try:
        with open(PROTECTED_REGULAR) as f:
            return f.read().strip() not in ("", "0")
    except OSError:
        return False


# The level 1 of fs.protected_regular, bound over the host's in the run's mount namespace.
PROTECTED = [("file", "level", "level1", 0o644, "root")]
PROTECTED_MOUNT = [("level", PROTECTED_REGULAR)]
# The same for fs.protected_fifos, at level 1 or 2.
PROTECTED_FIFOS_MOUNT = [("level", "/proc/sys/fs/protected_fifos")]
PROTECTED_2 = [("file", "level", "level2", 0o644, "root")]
OTHERS_FIFO = ("fifo", "sticky/out.spir", 0o666, "other")
ROOT_OUT = ("file", "out.spir", "earlier", 0o644, "root")

# Each kind of output ostrel may be given, with the status and what is left afterwards.
OUTPUT_KINDS = [
    # Names that stand for an open file: written through, never replaced. Where that file
    # is unlinked (a test runner capturing output), its name cannot be resolved. /dev is a
    # private copy, bound over the real one in a mount namespace of the run's own.
    kind("/dev/stdout on an unlinked file", PRIVATE_DEV, "-spir32 a.spir -spir64 /dev/stdout",
         0, "", dict(PRIVATE_DEV_AFTER, **{"a.spir": "spir32 0644 root"}), "spir64",
         stdout="unlinked", mounts=[("dev", "/dev")]),
    kind("/dev/fd/1 on an unlinked file", PRIVATE_DEV, "-spir64 /dev/fd/1", 0, "",
         PRIVATE_DEV_AFTER, "spir64", stdout="unlinked", mounts=[("dev", "/dev")]),
    kind("/proc/self/fd/1 on a memfd", [], "-spir64 /proc/self/fd/1", 0, "", {}, "spir64",
         stdout="memfd"),
    kind("/dev/stdout on a named file", [ROOT_OUT], "-spir32 a.spir -spir64 /dev/stdout", 0,
         "", {"a.spir": "spir32 0644 root", "out.spir": "spir64 0644 root"}, "spir64",
         stdout="file out.spir"),
    kind("/dev/stdout on a pipe", [], "-spir64 /dev/stdout", 0, "", {}, "spir64"),
    kind("- on a file", [ROOT_OUT], "-spir64 -", 0, "", {"out.spir": "spir64 0644 root"},
         "spir64", stdout="file out.spir"),
    kind("/dev/null", [], "-spir32 /dev/null -spir64 a.spir", 0, "",
         {"a.spir": "spir64 0644 root"}),
    kind("a FIFO", [("fifo", "fifo")], "-spir32 a.spir -spir64 fifo", 0, "",
         {"a.spir": "spir32 0644 root", "fifo": "fifo"}, "spir64", reader="fifo"),
    kind("a socket", [("socket", "sock")], "-spir32 a.spir -spir64 sock", 1,
         failed("sock", "No such device or address"), {"sock": "socket"}),
    # Files that cannot be replaced by renaming a temporary over them: rewritten in place.
    # Where the kernel would let the program create the file (fs.protected_regular as the
    # host has it), that is.
    kind("another user's file in a sticky folder",
         [MINE, ("dir", "sticky", 0o1777, "root"),
          ("file", "sticky/out.spir", "earlier", 0o666, "other")],
         "-spir32 mine/a.spir -spir64 sticky/out.spir",
         *((1, failed("sticky/out.spir", "Permission denied"),
            {"mine": "dir 0755 nobody", "sticky": "dir 1777 root",
             "sticky/out.spir": "earlier 0666 other"})
           if host_protects_regular_files() else
           (0, "", {"mine": "dir 0755 nobody", "mine/a.spir": "spir32 0644 nobody",
                    "sticky": "dir 1777 root", "sticky/out.spir": "spir64 0666 other"})),
         user="nobody"),
    # Where it would not, another user's file planted under the name gets nothing, not even
    # root's output.
    kind("root over another user's file in a sticky folder, fs.protected_regular=1",
         PROTECTED + [("dir", "sticky", 0o1777, "root"),
                      ("file", "sticky/out.spir", "earlier", 0o644, "other")],
         "-spir32 a.spir -spir64 sticky/out.spir", 1,
         failed("sticky/out.spir", "Permission denied"),
         {"level": "level1 0644 root", "sticky": "dir 1777 root",
          "sticky/out.spir": "earlier 0644 other"}, mounts=PROTECTED_MOUNT),
    kind("root over another user's file in a sticky group folder, fs.protected_regular=1",
         PROTECTED + [("dir", "sticky", 0o1770, "root"),
                      ("file", "sticky/out.spir", "earlier", 0o644, "other")],
         "-spir32 a.spir -spir64 sticky/out.spir", 0, "",
         {"level": "level1 0644 root", "a.spir": "spir32 0644 root", "sticky": "dir 1770 root",
          "sticky/out.spir": "spir64 0644 other"}, mounts=PROTECTED_MOUNT),
    # The same for another user's FIFO (fs.protected_fifos): nothing reaches its reader.
    kind("root over another user's FIFO in a sticky folder, fs.protected_fifos=1",
         PROTECTED + [("dir", "sticky", 0o1777, "root"), OTHERS_FIFO],
         "-spir32 a.spir -spir64 sticky/out.spir", 1,
         failed("sticky/out.spir", "Permission denied"),
         {"level": "level1 0644 root", "sticky": "dir 1777 root", "sticky/out.spir": "fifo"},
         reader="sticky/out.spir", mounts=PROTECTED_FIFOS_MOUNT),
    kind("root over another user's FIFO in a sticky group folder, fs.protected_fifos=1",
         PROTECTED + [("dir", "sticky", 0o1770, "root"), OTHERS_FIFO],
         "-spir32 a.spir -spir64 sticky/out.spir", 0, "",
         {"level": "level1 0644 root", "a.spir": "spir32 0644 root", "sticky": "dir 1770 root",
          "sticky/out.spir": "fifo"}, "spir64", reader="sticky/out.spir",
         mounts=PROTECTED_FIFOS_MOUNT),
    kind("root over another user's FIFO in a sticky group folder, fs.protected_fifos=2",
         PROTECTED_2 + [("dir", "sticky", 0o1770, "root"), OTHERS_FIFO],
         "-spir32 a.spir -spir64 sticky/out.spir", 1,
         failed("sticky/out.spir", "Permission denied"),
         {"level": "level2 0644 root", "sticky": "dir 1770 root", "sticky/out.spir": "fifo"},
         reader="sticky/out.spir", mounts=PROTECTED_FIFOS_MOUNT),
    kind("the folder's owner's FIFO in a sticky folder, fs.protected_fifos=1",
         PROTECTED + [("dir", "sticky", 0o1777, "other"), OTHERS_FIFO],
         "-spir32 a.spir -spir64 sticky/out.spir", 0, "",
         {"level": "level1 0644 root", "a.spir": "spir32 0644 root", "sticky": "dir 1777 other",
          "sticky/out.spir": "fifo"}, "spir64", reader="sticky/out.spir",
         mounts=PROTECTED_FIFOS_MOUNT),
    kind("a bind-mounted file", [ROOT_OUT, ("file", "volume.spir", "earlier", 0o644, "root")],
         "-spir32 a.spir -spir64 out.spir", 0, "",
         {"a.spir": "spir32 0644 root", "out.spir": "earlier 0644 root",
          "volume.spir": "spir64 0644 root"}, mounts=[("volume.spir", "out.spir")]),
    kind("a file in a +i folder", [("dir", "d", 0o755, "root"),
                                   ("file", "d/out.spir", "earlier", 0o644, "root")],
         "-spir32 a.spir -spir64 d/out.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 root", "d/out.spir": "spir64 0644 root"},
         attrs=[("d", "+i")]),
    kind("a file in a +a folder", [("dir", "d", 0o755, "root"),
                                   ("file", "d/out.spir", "earlier", 0o644, "root")],
         "-spir32 a.spir -spir64 d/out.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 root", "d/out.spir": "spir64 0644 root"},
         attrs=[("d", "+a")]),
    kind("a new file in a +a folder", [("dir", "d", 0o755, "root")],
         "-spir32 a.spir -spir64 d/new.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 root", "d/new.spir": "spir64 0644 root"},
         attrs=[("d", "+a")]),
    # Written unnamed and named only when whole: a run that fails leaves no part of it.
    kind("a new file in a +a folder, the run past the file size limit",
         [("dir", "d", 0o755, "root")], "-spir64 d/new.spir", 1,
         failed("d/new.spir", "File too large"), {"d": "dir 0755 root"},
         attrs=[("d", "+a")], fsize=1024),
    kind("a new name of 250 bytes", [], "-spir32 a.spir -spir64 " + LONG_NAME, 0, "",
         {"a.spir": "spir32 0644 root", LONG_NAME: "spir64 0644 root"}),
    kind("a writable file in a folder the user cannot write",
         [MINE, ("dir", "d", 0o755, "root"), ("file", "d/out.spir", "earlier", 0o644, "nobody")],
         "-spir32 mine/a.spir -spir64 d/out.spir", 0, "",
         {"mine": "dir 0755 nobody", "mine/a.spir": "spir32 0644 nobody",
          "d": "dir 0755 root", "d/out.spir": "spir64 0644 nobody"}, user="nobody"),
    # Links: the file a link leads to is written, the link stays.
    kind("a link to a file in another folder",
         [("dir", "d", 0o755, "root"), ("file", "d/out.spir", "earlier", 0o640, "root"),
          ("link", "link.spir", "d/out.spir")],
         "-spir32 a.spir -spir64 link.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 root", "d/out.spir": "spir64 0640 root",
          "link.spir": "-> d/out.spir"}),
    kind("a dangling link", [("dir", "d", 0o755, "root"), ("link", "link.spir", "d/new.spir")],
         "-spir32 a.spir -spir64 link.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 root", "d/new.spir": "spir64 0644 root",
          "link.spir": "-> d/new.spir"}),
    kind("a link loop", [("link", "loop.spir", "loop2.spir"), ("link", "loop2.spir", "loop.spir")],
         "-spir32 a.spir -spir64 loop.spir", 1,
         failed("loop.spir", "Too many levels of symbolic links"),
         {"loop.spir": "-> loop2.spir", "loop2.spir": "-> loop.spir"}),
    kind("a link into a folder the user cannot search",
         [MINE, ("dir", "locked", 0o700, "root"),
          ("file", "locked/out.spir", "earlier", 0o666, "root"),
          ("link", "mine/link.spir", "../locked/out.spir")],
         "-spir32 mine/a.spir -spir64 mine/link.spir", 1,
         failed("mine/link.spir", "Permission denied"),
         {"mine": "dir 0755 nobody", "mine/link.spir": "-> ../locked/out.spir",
          "locked": "dir 0700 root", "locked/out.spir": "earlier 0666 root"}, user="nobody"),
    # What the file had stays: its links, owner, group and mode.
    kind("a file with a second link", [ROOT_OUT, ("hardlink", "twin.spir", "out.spir")],
         "-spir32 a.spir -spir64 out.spir", 0, "",
         {"a.spir": "spir32 0644 root", "out.spir": "spir64 0644 root x2",
          "twin.spir": "spir64 0644 root x2"}),
    kind("root over a user's file",
         [("dir", "d", 0o755, "nobody"), ("file", "d/out.spir", "earlier", 0o640, "nobody")],
         "-spir32 a.spir -spir64 d/out.spir", 0, "",
         {"a.spir": "spir32 0644 root", "d": "dir 0755 nobody",
          "d/out.spir": "spir64 0640 nobody"}),
    kind("root over a file of another group",
         [("file", "out.spir", "earlier", 0o664, "root:other")],
         "-spir64 out.spir", 0, "", {"out.spir": "spir64 0664 root:other"}),
    # Two outputs that are one file: refused before anything is translated.
    kind("one file named twice", [ROOT_OUT], "-spir32 out.spir -spir64 out.spir", 1,
         same_file("out.spir", "out.spir"), {"out.spir": "earlier 0644 root"},
         input="refuse_no_kernels"),
    kind("one new file named two ways", [("dir", "d", 0o755, "root")],
         "-spir32 d/new.spir -spir64 d/../d/new.spir", 1,
         same_file("d/new.spir", "d/../d/new.spir"), {"d": "dir 0755 root"}),
    kind("a file and a link to it", [ROOT_OUT, ("link", "link.spir", "out.spir")],
         "-spir32 link.spir -spir64 out.spir", 1, same_file("link.spir", "out.spir"),
         {"out.spir": "earlier 0644 root", "link.spir": "-> out.spir"}),
    kind("- and /dev/stdout", [], "-spir32 - -spir64 /dev/stdout", 1,
         same_file("-", "/dev/stdout"), {}),
    kind("- and /dev/stdout on a file", [ROOT_OUT], "-spir32 /dev/stdout -spir64 -", 1,
         same_file("/dev/stdout", "-"), {"out.spir": "earlier 0644 root"}, "earlier",
         stdout="file out.spir"),
    kind("/dev/null twice", [], "-spir32 /dev/null -spir64 /dev/null", 0, "", {}),
    # A write that fails: a file replaced through a temporary stays whole; one that can only
    # be written in place is kept, and said to be partly written where it is. The file size
    # limit stops an in-place write before its first byte, even where the file is longer
    # than the limit already: the file stays whole.
    kind("a failed write of a replaceable file",
         [MINE, ("file", "mine/out.spir", "earlier", 0o644, "nobody")],
         "-spir64 mine/out.spir", 1, failed("mine/out.spir", "File too large"),
         {"mine": "dir 0755 nobody", "mine/out.spir": "earlier 0644 nobody"},
         user="nobody", fsize=512),
    kind("a failed in-place write",
         [("dir", "d", 0o755, "root"), ("file", "d/out.spir", "earlier8k", 0o644, "nobody")],
         "-spir64 d/out.spir", 1, failed("d/out.spir", "File too large"),
         {"d": "dir 0755 root", "d/out.spir": "earlier8k 0644 nobody"},
         user="nobody", fsize=512),
    kind("a failed in-place write through a link",
         [MINE, ("dir", "d", 0o755, "root"), ("file", "d/out.spir", "earlier8k", 0o644, "nobody"),
          ("link", "mine/link.spir", "../d/out.spir")],
         "-spir64 mine/link.spir", 1, failed("mine/link.spir", "File too large"),
         {"mine": "dir 0755 nobody", "mine/link.spir": "-> ../d/out.spir",
          "d": "dir 0755 root", "d/out.spir": "earlier8k 0644 nobody"},
         user="nobody", fsize=512),
    kind("an in-place write stopped before its first byte",
         [("dir", "d", 0o755, "root"), ("file", "d/out.spir", "earlier", 0o644, "nobody")],
         "-spir64 d/out.spir", 1, failed("d/out.spir", "File too large"),
         {"d": "dir 0755 root", "d/out.spir": "earlier 0644 nobody"}, user="nobody", fsize=512),
    # A run that fails after writing an output in place names that output.
    kind("a file with a second link, then /dev/full",
         [ROOT_OUT, ("hardlink", "twin.spir", "out.spir")], "-spir32 out.spir -spir64 /dev/full", 1,
         failed("/dev/full", "No space left on device", changed=["out.spir"]),
         {"out.spir": "spir32 0644 root x2", "twin.spir": "spir32 0644 root x2"}),
    # Every output a failed run does not name is as it was: the room taken for one written
    # in place later is given back, and one that took no room is not cut.
    kind("/dev/full, then a file with a second link",
         [ROOT_OUT, ("hardlink", "twin.spir", "out.spir")], "-spir32 /dev/full -spir64 out.spir", 1,
         failed("/dev/full", "No space left on device"),
         {"out.spir": "earlier 0644 root x2", "twin.spir": "earlier 0644 root x2"}),
    kind("two files with second links, past a file size limit",
         [("file", "a.32", "earlier", 0o644, "root"), ("hardlink", "twin.32", "a.32"),
          ("file", "a.64", "earlier", 0o644, "root"), ("hardlink", "twin.64", "a.64")],
         "-spir32 a.32 -spir64 a.64", 1, failed("a.32", "File too large"),
         {"a.32": "earlier 0644 root x2", "twin.32": "earlier 0644 root x2",
          "a.64": "earlier 0644 root x2", "twin.64": "earlier 0644 root x2"}, fsize=1024),
    # A step of the rename that fails for want of room or for an I/O error fails the run,
    # with the output as it was; only a folder that refuses the rename (EACCES, EPERM)
    # sends the output in place, its room taken first.
    kind("an I/O error on the rename", [ROOT_OUT], "-spir64 out.spir", 1,
         failed("out.spir", "Input/output error"), {"out.spir": "earlier 0644 root"},
         fail="renameat:EIO"),
    kind("no room to link the temporary", [ROOT_OUT], "-spir64 out.spir", 1,
         failed("out.spir", "No space left on device"), {"out.spir": "earlier 0644 root"},
         fail="linkat:ENOSPC"),
    kind("a failed close of the temporary", [ROOT_OUT], "-spir64 out.spir", 1,
         failed("out.spir", "Disk quota exceeded"), {"out.spir": "earlier 0644 root"},
         fail="close:EDQUOT"),
    kind("a rename the folder refuses", [ROOT_OUT], "-spir64 out.spir", 0, "",
         {"out.spir": "spir64 0644 root"}, fail="renameat:EPERM"),
    kind("a rename the folder refuses, then no room", [ROOT_OUT], "-spir64 out.spir", 1,
         failed("out.spir", "No space left on device"), {"out.spir": "earlier 0644 root"},
         fail="renameat:EACCES,fallocate:ENOSPC"),
    # Outputs on two file systems.
    kind("outputs on tmpfs and on disk", [], "-spir32 tmpfs/a.spir -spir64 b.spir", 0, "",
         {"tmpfs": "-> (tmpfs)", "tmpfs/a.spir": "spir32 0644 root",
          "b.spir": "spir64 0644 root"}, tmpfs="tmpfs"),
]


class OutputKindTest(OstrelTest):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # What the two outputs hold, named anyhow: their bytes do not depend on the name.
        with tempfile.TemporaryDirectory() as scratch:
            names = [os.path.join(scratch, t) for t in ("spir32", "spir64")]
            subprocess.run([OSTREL, fixture(TRANSLATED), "-spir32", names[0], "-spir64",
                            names[1]], check=True)
            cls.contents = {}
            for name in names:
                with open(name, "rb") as f:
                    cls.contents[os.path.basename(name)] = f.read()
        cls.contents.update(EARLIER)
        cls.can_unshare = os.geteuid() == 0 and subprocess.run(
            ["unshare", "--mount", "true"], capture_output=True).returncode == 0
        cls.copies = None

    @classmethod
    def reachable(cls, path):
        """A copy of the file at `path` that every user can read and run. The build tree may
        lie where another user cannot reach it (a checkout in a private folder), so the rows
        run as another user take the program and its input from here."""
        if cls.copies is None:
            cls.copies = tempfile.mkdtemp()
            os.chmod(cls.copies, 0o755)
            cls.addClassCleanup(shutil.rmtree, cls.copies, True)
        copy = os.path.join(cls.copies, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copyfile(path, copy)
            os.chmod(copy, 0o755)
        return copy

    def label(self, data):
        """The name of what `data` holds: an output, an earlier file, or an output written
        over the start of an earlier one."""
        for name, content in self.contents.items():
            if data == content:
                return name
        for name in ("spir32", "spir64"):
            if len(data) > 88 and data[:88] == self.contents[name][:88]:
                return "partly " + name
        return "%d bytes" % len(data)

    def snapshot(self, top, tmpfs=None):
        """Every entry under `top` by its path: "dir MODE OWNER", "CONTENT MODE OWNER" for a
        file ("x2" added for a second link), "-> TARGET" for a link, "fifo", "socket"."""
        names = {v: k for k, v in OWNERS.items()}
        found = {}
        for folder, dirs, files in os.walk(top):
            for name in sorted(dirs + files):
                path = os.path.join(folder, name)
                key = os.path.relpath(path, top)
                st = os.lstat(path)
                owner = names.get((st.st_uid, st.st_gid), "%d:%d" % (st.st_uid, st.st_gid))
                mode = "%04o" % stat.S_IMODE(st.st_mode)
                if stat.S_ISLNK(st.st_mode):
                    target = os.readlink(path)
                    found[key] = "-> (tmpfs)" if target == tmpfs else "-> " + target
                    if target == tmpfs:
                        found.update({key + "/" + k: v for k, v in self.snapshot(tmpfs).items()})
                elif stat.S_ISDIR(st.st_mode):
                    found[key] = "dir %s %s" % (mode, owner)
                elif stat.S_ISREG(st.st_mode):
                    with open(path, "rb") as f:
                        found[key] = "%s %s %s%s" % (self.label(f.read()), mode, owner,
                                                     " x%d" % st.st_nlink if st.st_nlink > 1
                                                     else "")
                else:
                    found[key] = "fifo" if stat.S_ISFIFO(st.st_mode) else (
                        "socket" if stat.S_ISSOCK(st.st_mode) else "other")
        return found

    def make(self, top, entries):
        for entry in entries:
            path = os.path.join(top, entry[1])
            if entry[0] == "dir":
                os.mkdir(path)
                os.chmod(path, entry[2])
                os.chown(path, *OWNERS[entry[3]])
            elif entry[0] == "file":
                with open(path, "wb") as f:
                    f.write(EARLIER[entry[2]])
                os.chmod(path, entry[3])
                os.chown(path, *OWNERS[entry[4]])
            elif entry[0] == "link":
                os.symlink(entry[2], path)
            elif entry[0] == "hardlink":
                os.link(os.path.join(top, entry[2]), path)
            elif entry[0] == "fifo":
                os.mkfifo(path)
                if len(entry) > 2:  # mode and owner
                    os.chmod(path, entry[2])
                    os.chown(path, *OWNERS[entry[3]])
            elif entry[0] == "socket":
                with socket.socket(socket.AF_UNIX) as s:
                    s.bind(path)

    def unmet_need(self, row):
        """Why this machine cannot set the row up; None when it can."""
        root_needed = (row.run.get("user") or row.run.get("mounts") or row.run.get("attrs")
                       or any(e[0] in ("dir", "file", "fifo") and len(e) > 2 and e[-1] != "root"
                              for e in row.files))
        if root_needed and os.geteuid() != 0:
            return "needs root to act as or for another user, mount or set attributes"
        if row.run.get("mounts") and not self.can_unshare:
            return "needs a private mount namespace (unshare --mount)"
        if row.run.get("stdout") == "memfd" and not hasattr(os, "memfd_create"):
            return "needs memfd_create"
        if row.run.get("tmpfs") and not os.path.isdir("/dev/shm"):
            return "needs a tmpfs at /dev/shm"
        if row.run.get("fail"):
            if not FAILING_CALLS_PRELOAD:
                return "needs OSTREL_FAILING_CALLS_PRELOAD"
            if re.search(r"\b(linkat|close):", row.run["fail"]) and not unnamed_files_here():
                return "needs unnamed temporary files (O_TMPFILE) where the rows run"
        return None

    def test_each_kind_of_output(self):
        for row in OUTPUT_KINDS:
            with self.subTest(row.what):
                reason = self.unmet_need(row)
                if reason:
                    self.skipTest(reason)
                with tempfile.TemporaryDirectory() as top:
                    self.run_row(row, top)

    def run_row(self, row, top):
        os.chmod(top, 0o755)
        self.make(top, row.files)
        run = row.run
        shm = None
        if run.get("tmpfs"):
            shm = tempfile.mkdtemp(dir="/dev/shm")
            self.addCleanup(shutil.rmtree, shm, True)
            if subprocess.run(["stat", "-f", "-c", "%T", shm], capture_output=True,
                              text=True).stdout.strip() != "tmpfs":
                self.skipTest("/dev/shm is not a tmpfs")
            os.symlink(shm, os.path.join(top, run["tmpfs"]))
        for folder, attr in run.get("attrs", []):
            if subprocess.run(["chattr", attr, os.path.join(top, folder)],
                              capture_output=True).returncode != 0:
                self.skipTest("chattr %s is not supported here" % attr)
        try:
            result, received = self.run_ostrel(row, top)
        finally:
            for folder, attr in run.get("attrs", []):
                subprocess.run(["chattr", "-" + attr[1:], os.path.join(top, folder)])
        self.assertEqual(
            {"status": result.returncode, "stderr": result.stderr.decode(errors="replace"),
             "files": self.snapshot(top, shm), "received": self.label(received) if received
             else ""},
            {"status": row.status, "stderr": row.stderr, "files": row.after,
             "received": row.received})

    def run_ostrel(self, row, top):
        run = row.run
        program, source = OSTREL, fixture(run.get("input", TRANSLATED))
        if run.get("user"):
            program, source = self.reachable(program), self.reachable(source)
        command = [program, source] + row.args.split()
        if run.get("mounts"):
            script = "".join("mount --bind %s %s && " % (shlex.quote(os.path.join(top, source)),
                                                          shlex.quote(os.path.join(top, target)))
                             for source, target in run["mounts"])
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       script + 'exec "$@"', "sh"] + command

        env = None
        if run.get("fail"):
            env = dict(os.environ, LD_PRELOAD=FAILING_CALLS_PRELOAD,
                       OSTREL_FAILING_CALLS=run["fail"])

        def prepare():
            os.umask(0o022)
            if run.get("fsize"):
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (run["fsize"], run["fsize"]))
            if run.get("user"):
                uid, gid = OWNERS[run["user"]]
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)

        stdout = run.get("stdout", "pipe")
        received = []
        reader = None
        if run.get("reader"):
            def read_fifo():
                with open(os.path.join(top, run["reader"]), "rb") as f:
                    received.append(f.read())
            reader = threading.Thread(target=read_fifo)
            reader.start()
        if stdout == "pipe":
            result = subprocess.run(command, cwd=top, capture_output=True, timeout=60,
                                    preexec_fn=prepare, env=env)
            received.append(result.stdout)
        else:
            if stdout == "memfd":
                out = os.fdopen(os.memfd_create("ostrel-output"), "w+b")
            elif stdout == "unlinked":
                out = tempfile.TemporaryFile()
            else:
                out = open(os.path.join(top, stdout.split()[1]), "r+b")
            with out:
                result = subprocess.run(command, cwd=top, stdout=out, stderr=subprocess.PIPE,
                                        timeout=60, preexec_fn=prepare, env=env)
                # What the descriptor shows, as a test runner reads back what it captured.
                out.seek(0)
                received.append(out.read())
        if reader:
            if reader.is_alive():  # the FIFO was never opened: let the reader go
                with open(os.path.join(top, run["reader"]), "wb"):
                    pass
            reader.join()
        return result, b"".join(received)

    def start_held_in_commit(self, top, prefix=(), user=None):
        """Starts ostrel (as `user`, if given) with its 32-bit output to a FIFO that nobody
        reads yet and its 64-bit output to d/out.spir, and returns once that output waits in
        its temporary: the program then waits for the FIFO's reader while writing its
        outputs."""
        fifo = os.path.join(top, "fifo")
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        folder = os.path.realpath(os.path.join(top, "d"))
        program, source = OSTREL, fixture(TRANSLATED)
        preexec = None
        if user:
            program, source = self.reachable(program), self.reachable(source)

            def preexec():
                uid, gid = OWNERS[user]
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)
        process = subprocess.Popen(list(prefix) + [program, source, "-spir32", "fifo", "-spir64",
                                                   "d/out.spir"],
                                   cwd=top, stderr=subprocess.PIPE, preexec_fn=preexec)
        self.addCleanup(process.stderr.close)

        def holds_temporary():
            # A descriptor of a file in the folder: the temporary, named or not yet.
            try:
                fds = os.listdir("/proc/%d/fd" % process.pid)
            except OSError:
                return False
            for fd in fds:
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (process.pid, fd))
                except OSError:
                    continue
                if os.path.dirname(target) == folder:
                    return True
            return False
        deadline = time.monotonic() + 60
        while not holds_temporary() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(holds_temporary(), "no temporary was made")
        time.sleep(0.1)  # in the FIFO's open by now
        return process

    def test_interrupted_while_writing(self):
        # A signal while the outputs are written leaves no new file and no temporary.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as top:
                os.mkdir(os.path.join(top, "d"))
                process = self.start_held_in_commit(top)
                process.send_signal(sig)
                self.assertEqual(process.wait(timeout=60), -sig)
                self.assertEqual(self.snapshot(top), {"d": "dir 0755 root", "fifo": "fifo"})

    def test_rename_refused_after_staging(self):
        # The output's name comes to hold a file that no rename may replace, or the folder
        # stops taking the rename, while the outputs are written. The output is then written
        # in place only into the file found when it was staged: never into a file bound over
        # it, nor into a file another user put at its name; the run fails naming it, and no
        # temporary is left.
        if not self.can_unshare:
            self.skipTest("needs a private mount namespace (unshare --mount)")
        cases = [
            ("a file bound over it", None, 1, "Device or resource busy",
             {"d": "dir 0755 root", "d/out.spir": "earlier 0644 root",
              "volume.spir": "earlier 0644 root"}),
            ("a folder in its place", None, 1, "Is a directory",
             {"d": "dir 0755 root", "d/out.spir": "dir 0755 root",
              "volume.spir": "earlier 0644 root"}),
            ("another user's file, the folder no longer writable", "nobody", 1, "Permission denied",
             {"d": "dir 0755 other", "d/out.spir": "earlier8k 0666 other",
              "volume.spir": "earlier 0644 root"}),
            ("another user's FIFO, the folder no longer writable", "nobody", 1, "Permission denied",
             {"d": "dir 0755 other", "d/out.spir": "fifo",
              "volume.spir": "earlier 0644 root"}),
        ]
        for what, user, status, error, after in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as top:
                os.chmod(top, 0o755)
                if user:
                    self.make(top, [("dir", "d", 0o777, "other"),
                                    ("file", "d/out.spir", "earlier", 0o644, user)])
                else:
                    self.make(top, [("dir", "d", 0o755, "root"),
                                    ("file", "d/out.spir", "earlier", 0o644, "root")])
                self.make(top, [("file", "volume.spir", "earlier", 0o644, "root")])
                # A mount bound over the output lies in the program's own mount namespace.
                process = self.start_held_in_commit(
                    top, [] if user else ["unshare", "--mount", "--propagation", "private"], user)
                out = os.path.join(top, "d", "out.spir")
                if what == "a folder in its place":
                    os.remove(out)
                    os.mkdir(out)
                elif what == "a file bound over it":
                    subprocess.run(["nsenter", "--target", str(process.pid), "--mount",
                                    "mount", "--bind", os.path.join(top, "volume.spir"), out],
                                   check=True)
                else:
                    # The folder's owner puts a file of their own at the name, writable by
                    # all, and takes the folder's write right away from others.
                    theirs = os.path.join(top, "d", "theirs")
                    if "FIFO" in what:
                        os.mkfifo(theirs)
                    else:
                        with open(theirs, "wb") as f:
                            f.write(EARLIER["earlier8k"])
                        os.chmod(theirs, 0o666)
                    os.chown(theirs, *OWNERS["other"])
                    os.rename(theirs, out)
                    os.chmod(os.path.join(top, "d"), 0o755)
                with open(os.path.join(top, "fifo"), "rb") as f:
                    received = self.label(f.read())
                status_now = process.wait(timeout=60)
                stderr = process.stderr.read().decode(errors="replace")
                # The FIFO's reader has the 32-bit output already: the message says so.
                self.assertEqual((status_now, stderr, self.snapshot(top)),
                                 (status, failed("d/out.spir", error, changed=["fifo"]),
                                  dict(after, fifo="fifo")))
                self.assertEqual(received, "spir32")

    def test_turns_of_outputs_written_in_place(self):
        # An output written in place takes turns with every other writer of it, but holds no
        # turn while the run does other work (here: waits for the reader of its other
        # output), so that two runs naming the same outputs in opposite orders never wait for
        # each other; and a turn that does not come within its bound (any program that can
        # open the file can hold it) fails the run with the output as it was.
        with tempfile.TemporaryDirectory() as top:
            os.chmod(top, 0o755)
            os.mkdir(os.path.join(top, "d"))
            self.make(top, [("file", "d/out.spir", "earlier", 0o644, "root"),
                            ("hardlink", "d/twin.spir", "d/out.spir")])
            out = os.path.join(top, "d", "out.spir")
            process = self.start_held_in_commit(top)
            with open(out, "rb") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    held = False
                except BlockingIOError:
                    held = True
            with open(os.path.join(top, "fifo"), "rb") as f:
                received = self.label(f.read())
            status = process.wait(timeout=60)
            self.assertFalse(held, "the run held d/out.spir while it waited for the FIFO's reader")
            self.assertEqual((status, received, self.snapshot(top)["d/out.spir"]),
                             (0, "spir32", "spir64 0644 root x2"))

            # A reader of the file holds it (with a lock shared with others) for the whole run.
            with open(out, "rb") as f:
                fcntl.flock(f, fcntl.LOCK_SH)
                result = subprocess.run([OSTREL, fixture(TRANSLATED), "-spir32", "a.spir", "-spir64",
                                         "d/out.spir"], cwd=top, capture_output=True, timeout=30)
            self.assertEqual(
                (result.returncode, result.stderr.decode(errors="replace"),
                 self.snapshot(top)["d/out.spir"]),
                (1, failed("d/out.spir", "the file is in use by another program (its turn did not "
                                         "come within 3 s)"), "spir64 0644 root x2"))
            self.assertNotIn("a.spir", self.snapshot(top))

    def start_paused(self, top, args, call):
        """Starts ostrel in `top` with the translated script and `args`, and returns once it
        is held before its first call of `call` (see kit/failing_calls_shim.c): the process,
        and a function that lets it go on."""
        notify_read, notify_write = os.pipe()
        resume_read, resume_write = os.pipe()
        env = dict(os.environ, LD_PRELOAD=FAILING_CALLS_PRELOAD,
                   OSTREL_PAUSE_BEFORE="%s:%d:%d" % (call, notify_write, resume_read))
        process = subprocess.Popen([OSTREL, fixture(TRANSLATED)] + args, cwd=top,
                                   stderr=subprocess.PIPE, env=env,
                                   pass_fds=(notify_write, resume_read))
        os.close(notify_write)
        os.close(resume_read)
        self.addCleanup(process.stderr.close)
        resume = [resume_write]

        def go_on():
            if resume:
                os.close(resume.pop())
        self.addCleanup(go_on)
        # A hang guard only: the program writes the byte when it gets there.
        ready, _, _ = select.select([notify_read], [], [], 120)
        held = bool(ready) and os.read(notify_read, 1) == b"p"
        os.close(notify_read)
        if not held:
            process.kill()
            process.wait()
            self.fail("ostrel did not reach %s: %s" % (call, process.stderr.read().decode(errors="replace")))
        return process, go_on

    def test_a_turn_that_does_not_come_changes_no_output(self):
        # Both outputs have a second link: they are written in place, each in its turn, and
        # room is taken for both before the first turn. The run is held before its first
        # turn (a.32's, which another program holds for the whole run); meanwhile a file is
        # rewritten by another writer within that file's turn: a.32 by the holder of its
        # turn, or a.64 by a writer that takes a.64's turn while a reader holds a.32's. The
        # run fails on a.32 and leaves each output as its last writer left it, bytes and
        # length: neither cut nor padded to the length seen before the wait.
        if not FAILING_CALLS_PRELOAD:
            self.skipTest("needs OSTREL_FAILING_CALLS_PRELOAD")
        grown, shrunk = b"g" * 20000, b"s" * 100
        cases = [
            ("a.32 grown by the holder of its turn", fcntl.LOCK_EX, "earlier", "a.32", grown),
            ("a.32 shrunk by the holder of its turn", fcntl.LOCK_EX, "spir32", "a.32", shrunk),
            ("a.64 rewritten in its own turn while a reader holds a.32", fcntl.LOCK_SH,
             "earlier", "a.64", grown),
        ]
        for what, lock, first, rewritten, data in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as top:
                before = {"a.32": self.contents[first], "a.64": self.contents["earlier"]}
                for name, content in before.items():
                    with open(os.path.join(top, name), "wb") as f:
                        f.write(content)
                    os.link(os.path.join(top, name), os.path.join(top, "twin" + name[1:]))
                with open(os.path.join(top, "a.32"), "rb") as held:
                    fcntl.flock(held, lock)
                    process, go_on = self.start_paused(top, ["-spir32", "a.32", "-spir64", "a.64"],
                                                       "flock")
                    path = os.path.join(top, rewritten)
                    with open(path, "r+b") as writer:
                        if rewritten != "a.32":
                            fcntl.flock(writer, fcntl.LOCK_EX)
                        writer.truncate(0)
                        writer.write(data)
                    before[rewritten] = data
                    go_on()
                    status = process.wait(timeout=120)
                    stderr = process.stderr.read().decode(errors="replace")
                    after = {}
                    for name in before:
                        with open(os.path.join(top, name), "rb") as f:
                            after[name] = f.read()
                self.assertEqual((status, stderr), (1, failed("a.32", "the file is in use by another "
                                                              "program (its turn did not come within 3 s)")))
                for name in before:
                    self.assertEqual((name, len(after[name]), after[name] == before[name]),
                                     (name, len(before[name]), True))

    def wait_ended_or_pending(self, process, sig):
        """Returns once `process` has ended, or holds `sig` pending (blocked by every thread
        of it), as /proc tells."""
        deadline = time.monotonic() + 60  # a hang guard only
        bit = 1 << (sig - 1)
        while process.poll() is None and time.monotonic() < deadline:
            try:
                with open("/proc/%d/status" % process.pid) as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue
            if any(int(status.get(key, "0").strip(), 16) & bit for key in ("ShdPnd", "SigPnd")):
                return
            time.sleep(0.01)

    def test_interrupted_between_naming_the_temporary_and_its_rename(self):
        # An existing output is replaced through a temporary that gets its name just before
        # its rename. A signal that comes in between (the run held there) leaves no
        # temporary: the run ends by it, the output whole.
        if not FAILING_CALLS_PRELOAD:
            self.skipTest("needs OSTREL_FAILING_CALLS_PRELOAD")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as top:
                os.chmod(top, 0o755)
                self.make(top, [ROOT_OUT])
                process, go_on = self.start_paused(top, ["-spir64", "out.spir"], "renameat")
                process.send_signal(sig)
                self.wait_ended_or_pending(process, sig)
                go_on()
                self.assertEqual(process.wait(timeout=60), -sig)
                after = self.snapshot(top)
                self.assertEqual(list(after), ["out.spir"])
                self.assertIn(after["out.spir"], ("earlier 0644 root", "spir64 0644 root"))

    def test_folder_made_append_only_during_the_run(self):
        # The folder of an output is made append-only (chattr +a) during the run: while the
        # run waits to write it (for the reader of its other output, a FIFO), or just before
        # the output is linked under a name (the run held there). A new output needs no
        # temporary name: it is linked under its own, whole. An existing output's temporary
        # is not named in a folder that has become append-only, where it could be neither
        # renamed nor removed: the output is written in place instead, and no temporary is
        # left. Only where the folder becomes append-only between the temporary's link and
        # its rename is the rename refused: the output is written in place, and that
        # temporary, which nobody can remove there, stays, as with any link and rename.
        if os.geteuid() != 0:
            self.skipTest("needs root to make a folder append-only")
        cases = [("while the run waits", True, 0), ("while the run waits", False, 0),
                 ("before the link", True, 1), ("before the link", False, 0)]
        for when, exists, temporaries in cases:
            what = "%s output, %s" % ("an existing" if exists else "a new", when)
            with self.subTest(what), tempfile.TemporaryDirectory() as top:
                held = when == "before the link"
                if held and not (FAILING_CALLS_PRELOAD and unnamed_files_here()):
                    self.skipTest("needs OSTREL_FAILING_CALLS_PRELOAD and unnamed files (O_TMPFILE)")
                os.chmod(top, 0o755)
                self.make(top, [("dir", "d", 0o755, "root")])
                if exists:
                    self.make(top, [("file", "d/out.spir", "earlier", 0o644, "root")])
                folder = os.path.join(top, "d")
                if held:
                    process, go_on = self.start_paused(top, ["-spir64", "d/out.spir"], "linkat")
                else:
                    process = self.start_held_in_commit(top)
                received = None
                try:
                    if subprocess.run(["chattr", "+a", folder], capture_output=True).returncode != 0:
                        process.kill()
                        process.wait()
                        self.skipTest("chattr +a is not supported here")
                    if held:
                        go_on()
                    else:
                        with open(os.path.join(top, "fifo"), "rb") as f:
                            received = self.label(f.read())
                    status = process.wait(timeout=60)
                    stderr = process.stderr.read().decode(errors="replace")
                finally:
                    subprocess.run(["chattr", "-a", folder])
                found = self.snapshot(top)
                left = [name for name in found if name.startswith("d/.out.spir.tmp-")]
                for name in left:
                    del found[name]
                after = {"d": "dir 0755 root", "d/out.spir": "spir64 0644 root"}
                if not held:
                    after["fifo"] = "fifo"
                self.assertEqual((status, stderr, found, len(left), received),
                                 (0, "", after, temporaries, None if held else "spir32"))

    def run_in_own_mounts(self, top, script):
        """Runs the shell `script` in `top`, in a private mount namespace, with $OSTREL and
        $INPUT set: its status, standard output and standard error."""
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                cwd=top, capture_output=True, timeout=120,
                                env=dict(os.environ, OSTREL=OSTREL, INPUT=fixture(TRANSLATED)))
        return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")

    def test_file_systems_of_their_own(self):
        # Where no temporary can be had for want of inodes, the run fails and every output
        # stays as it was, the one written in place too. On FAT through FUSE, where every
        # file has one mode and chmod is refused, an existing output is replaced.
        if not self.can_unshare:
            self.skipTest("needs a private mount namespace (unshare --mount)")
        fill = "i=0; while (: > fs/fill$i) 2>/dev/null; do i=$((i+1)); done; "
        show = "; echo status=$?; cmp -s fs/a.32 fs/twin.32 && for f in fs/a.32 fs/a.64; do head -c 7 $f; echo; done"
        cases = [
            ("no free inode",
             "mount -t tmpfs -o nr_inodes=8,size=4m none fs && echo earlier > fs/a.32 && "
             "ln fs/a.32 fs/twin.32 && echo earlier > fs/a.64 && " + fill +
             '"$OSTREL" "$INPUT" -spir32 fs/a.32 -spir64 fs/a.64' + show,
             "status=1\nearlier\nearlier\n",
             "FATAL ERROR: failed to write fs/a.64\nFATAL ERROR: No space left on device" + STOPS),
        ]
        # A full disk with room for the growth of the first output (written in place) alone:
        # the second, new in an append-only folder, takes its room before the first is
        # written, and the run fails with both as they were.
        grown = -(-len(self.contents["spir32"]) // 4096) - 1  # pages beyond the one a.32 has
        cases.append(
            ("no room for a new output in an append-only folder",
             "mount -t tmpfs -o size=256k none fs && echo earlier > fs/a.32 && ln fs/a.32 fs/twin.32 && "
             "mkdir fs/ao && { chattr +a fs/ao 2>/dev/null || { echo unsupported; exit 0; }; } && "
             "i=0; while head -c 4096 /dev/zero > fs/fill$i 2>/dev/null; do i=$((i+1)); done; "
             "i=0; while [ $i -lt %d ]; do rm fs/fill$i; i=$((i+1)); done; " % grown +
             '"$OSTREL" "$INPUT" -spir32 fs/a.32 -spir64 fs/ao/new.spir; echo status=$?; '
             "head -c 7 fs/a.32; echo; ls -A fs/ao; chattr -a fs/ao",
             "status=1\nearlier\n",
             "FATAL ERROR: failed to write fs/ao/new.spir\nFATAL ERROR: No space left on device" + STOPS))
        if shutil.which("fusefat") and shutil.which("mkfs.fat") and os.path.exists("/dev/fuse"):
            cases.append(
                ("FAT through FUSE",
                 "truncate -s 4M fat.img && mkfs.fat fat.img >/dev/null && fusefat -o rw+ fat.img fs "
                 ">/dev/null 2>&1 && echo earlier > fs/a.64 && "
                 '"$OSTREL" "$INPUT" -spir64 fs/a.64; echo status=$?; '
                 'cmp -s fs/a.64 spir64 && echo replaced; fusermount -u fs',
                 "status=0\nreplaced\n", ""))
        for what, script, out, err in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as top:
                os.mkdir(os.path.join(top, "fs"))
                with open(os.path.join(top, "spir64"), "wb") as f:
                    f.write(self.contents["spir64"])
                status, stdout, stderr = self.run_in_own_mounts(top, script)
                if stdout == "unsupported\n":
                    self.skipTest("chattr +a is not supported on tmpfs here")
                self.assertEqual((stdout, stderr), (out, err))

    def test_link_the_kernel_refuses_to_follow(self):
        # In a sticky folder that anyone may write, the kernel follows another user's link
        # only for that user or the folder's owner (fs.protected_symlinks): ostrel does not
        # follow it on its own, and names the output.
        with open("/proc/sys/fs/protected_symlinks") as f:
            if f.read().strip() != "1":
                self.skipTest("fs.protected_symlinks is off on this machine")
        if os.geteuid() != 0:
            self.skipTest("needs root to make another user's link")
        with tempfile.TemporaryDirectory() as top:
            os.chmod(top, 0o755)
            self.make(top, [("dir", "sticky", 0o1777, "root"), ROOT_OUT])
            os.symlink("../out.spir", os.path.join(top, "sticky", "link.spir"))
            os.lchown(os.path.join(top, "sticky", "link.spir"), *NOBODY)
            result = subprocess.run([OSTREL, fixture(TRANSLATED), "-spir64", "sticky/link.spir"],
                                    cwd=top, capture_output=True, timeout=60)
            self.assertEqual((result.returncode, result.stderr.decode()),
                             (1, failed("sticky/link.spir", "Permission denied")))
            self.assertEqual(self.snapshot(top)["out.spir"], "earlier 0644 root")


if __name__ == "__main__":
    unittest.main(verbosity=1)
