#!/usr/bin/env python3
"""Command-line tests of ostrel: refusals with their exact messages, accepted scripts and
the independent checks of the output files.

Environment (set by ctest): OSTREL (the program), OSTREL_FIXTURES (assembled fixtures),
OSTREL_FIXTURE_SOURCES (their .ll sources, which hold the expected diagnostics as
"; DIAG:" lines) and LLVM_BIN (llvm-dis, llvm-bcanalyzer).
"""

import hashlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reflection_reader  # noqa: E402

OSTREL = os.environ.get("OSTREL", "ostrel")
FIXTURES = os.environ.get("OSTREL_FIXTURES", ".")
SOURCES = os.environ.get("OSTREL_FIXTURE_SOURCES", ".")
LLVM_BIN = os.environ.get("LLVM_BIN", "/usr/lib/llvm-14/bin")

STOPS = " stops the compilation.\n"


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


def run(args, stdin=None, preexec_fn=None):
    return subprocess.run([OSTREL] + args, input=stdin, capture_output=True, timeout=60,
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
    ("refuse_two_block_kernel", [], "unsupported antutu rs features"),
    ("refuse_extra_builtin", [], "unsupported antutu rs features"),
    ("unverified_dominance", [], "unsupported renderscript bitcode"),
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
            ("no output named", [fixture("accepted_gate32")],
             "FATAL ERROR: output name not specified use -spir32 or -spir64\n"),
            ("opaque-pointer bitcode", [fixture("opaque_pointers"), "-spir32", out],
             "FATAL ERROR: Opaque pointers are only supported in -opaque-pointers mode "
             "(Producer: 'LLVM14.0.6' Reader: 'LLVM 14.0.6')" + STOPS),
            ("opaque pointers requested", ["-opaque-pointers", fixture("accepted_gate32"),
                                           "-spir32", out],
             "FATAL ERROR: opaque pointers are not supported\n"
             "FATAL ERROR: unsupported renderscript bitcode" + STOPS),
            ("output in a missing directory", [fixture("accepted_gate32"), "-spir32",
                                               self.path("no/such/dir/out.spir")],
             "FATAL ERROR: No such file or directory" + STOPS),
            ("full disk", [fixture("accepted_gate32"), "-spir32", "/dev/full"],
             "FATAL ERROR: No space left on device" + STOPS),
        ]
        for what, args, stderr in cases:
            with self.subTest(what):
                self.assertRefused(run(args), stderr, [out])

    def test_truncated_and_corrupt_bitcode(self):
        # LLVM's own texts vary with the damage; what matters is a clean refusal (or a
        # module that still verifies), never a crash and never a partial output file.
        with open(fixture("accepted_gate32"), "rb") as f:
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
                result = run([fixture("accepted_gate32"), "-spir32", self.path("o")] + args)
                self.assertEqual(result.returncode, 1)
                self.assertFalse(os.path.exists(self.path("o")))

    def test_input_too_large_for_the_format(self):
        # Sizes in the output are 32-bit; a larger input is refused before it is read.
        huge = self.path("huge.bc")
        with open(huge, "wb") as f:
            f.truncate(2 ** 32 + 1)
        self.assertRefused(run([huge, "-spir32", self.path("o")]),
                           "FATAL ERROR: unsupported renderscript bitcode" + STOPS,
                           [self.path("o")])


def disassemble(path):
    """llvm-dis text of a file, without the ModuleID line, which names the file read."""
    text = subprocess.run([os.path.join(LLVM_BIN, "llvm-dis"), path, "-o", "-"],
                          capture_output=True, check=True).stdout.decode()
    return re.sub(r"\A; ModuleID = .*\n", "", text)


class OutputTest(OstrelTest):
    def check_output(self, output, source):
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
        # While the transformation is not built the tables are empty: only the string table
        # (the empty string) lies between the header and the bitcode.
        self.assertEqual((info["global_context_count"], info["kernel_count"]), (0, 0))
        self.assertEqual((info["global_context_table"], info["kernel_table"],
                          info["global_name_table"], info["argument_table"]), (0, 0, 0, 0))
        self.assertEqual(info["string_table"], 88)
        self.assertEqual(info["bitcode_offset"], 92)
        self.assertEqual(data[88:92], b"\0\0\0\0")  # empty string, three bytes of padding
        self.assertEqual(info["bitcode_offset"] + info["bitcode_size"], len(data))
        self.assertEqual(info["bitcode"][:4], b"BC\xc0\xde")

        # LLVM's tools find the bitcode through the wrapper header.
        dump = subprocess.run([os.path.join(LLVM_BIN, "llvm-bcanalyzer"), "-dump", output],
                              capture_output=True, check=True).stdout.decode()
        wrapper = re.search(r"<BITCODE_WRAPPER_HEADER Magic=0x0b17c0de Version=0x0+ "
                            r"Offset=0x([0-9a-f]+) Size=0x([0-9a-f]+)", dump)
        self.assertIsNotNone(wrapper, dump[:300])
        self.assertEqual(int(wrapper.group(1), 16), info["bitcode_offset"])
        self.assertEqual(int(wrapper.group(2), 16), info["bitcode_size"])
        self.assertRegex(dump, r"\A<BITCODE_WRAPPER_HEADER[^\n]*\n<IDENTIFICATION_BLOCK_ID")
        return info

    def test_accepted_scripts_for_both_targets(self):
        for name in ("accepted_gate32", "accepted_gate64"):
            with self.subTest(name):
                a, b = self.path(name + ".spir32"), self.path(name + ".spir64")
                result = run([fixture(name), "-spir32", a, "-spir64", b])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                for output in (a, b):
                    self.check_output(output, fixture(name))
                    # Until the transformation is built the bitcode is the checked module.
                    self.assertEqual(disassemble(output), disassemble(fixture(name)))

    def test_only_spir64(self):
        b = self.path("b.spir")
        result = run([fixture("accepted_gate32"), "-spir64", b])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.listdir(self.tmp), ["b.spir"])
        self.check_output(b, fixture("accepted_gate32"))

    def test_standard_input_and_output(self):
        with open(fixture("accepted_gate32"), "rb") as f:
            source = f.read()
        out = self.path("from_stdin.spir")
        self.assertEqual(run(["-spir32", out], stdin=source).returncode, 0)
        self.check_output(out, fixture("accepted_gate32"))
        result = run(["-", "-spir64", "-"], stdin=source)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            self.assertEqual(result.stdout[:88], f.read()[:88])

    def test_started_with_child_signals_ignored(self):
        # The translator waits for a process of its own; an ignored SIGCHLD passed on by
        # whoever started it must not get in the way.
        out = self.path("o.spir")
        result = run([fixture("accepted_gate32"), "-spir32", out],
                     preexec_fn=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.check_output(out, fixture("accepted_gate32"))

    def test_every_optimisation_level_is_accepted(self):
        for level in ("-O0", "-O1", "-O2", "-Os", "-Oz", "-O3"):
            with self.subTest(level):
                result = run([fixture("accepted_gate32"), "-spir32", self.path("o"), level])
                self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_input_overwritten_by_the_first_output(self):
        # The input is read once into memory owned by the program: writing the 32-bit output
        # over a large input file must not change what the 64-bit run translates.
        with open(fixture("accepted_gate32"), "rb") as f:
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
        self.assertEqual(disassemble(b), disassemble(fixture("accepted_gate32")))

    def test_failures_of_one_target(self):
        # A failed 64-bit run leaves the 32-bit output in place.
        a = self.path("a.spir")
        result = run([fixture("accepted_gate32"), "-spir32", a, "-spir64", "/dev/full"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "FATAL ERROR: No space left on device" + STOPS)
        self.check_output(a, fixture("accepted_gate32"))
        # After a failed 32-bit run the 64-bit run is not attempted.
        b = self.path("b.spir")
        result = run([fixture("accepted_gate32"), "-spir32", self.path("none/a"), "-spir64", b])
        self.assertEqual(result.returncode, 1)
        self.assertFalse(os.path.exists(b))


if __name__ == "__main__":
    unittest.main(verbosity=1)
