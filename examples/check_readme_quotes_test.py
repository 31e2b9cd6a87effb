#!/usr/bin/env python3
"""Cases of check_readme_quotes: which quoted blocks pass and which are reported."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_readme_quotes  # noqa: E402

SOURCE = "int main() {\n    int a = 1;\n    int b = 2;\n    return a + b;\n}\n"
FILES = {"ex.cpp": SOURCE}


def readme(block, path="ex.cpp", fence="```"):
    return "Some text.\n\n<!-- quoted from %s -->\n%scpp\n%s%s\n\nMore text.\n" % (path, fence, block, fence)


class QuotedBlocks(unittest.TestCase):
    # (name, README text, required files, expected problems (substrings), blocks counted)
    CASES = [
        ("the whole file", readme(SOURCE), (), [], 1),
        ("a run of lines", readme("    int a = 1;\n    int b = 2;\n"), (), [], 1),
        ("a changed line", readme("    int a = 1;\n    int b = 3;\n"), (),
         ["line 3: the block quoting ex.cpp differs from it at its line 2: '    int b = 3;'"], 1),
        ("lines out of order", readme("    int b = 2;\n    int a = 1;\n"), (), ["differs from it at its line 2"], 1),
        ("lines that are not consecutive", readme("int main() {\n    int b = 2;\n"), (),
         ["differs from it at its line 2"], 1),
        ("another indentation", readme("int a = 1;\n"), (), ["differs from it at its line 1"], 1),
        ("a missing file", readme("int a;\n", path="gone.cpp"), (), ["line 3: gone.cpp cannot be read"], 1),
        ("a marker without a block", "<!-- quoted from ex.cpp -->\nText.\n", (),
         ["line 1: the quote of ex.cpp is not followed by a code block"], 0),
        ("a block never closed", "<!-- quoted from ex.cpp -->\n```cpp\nint main() {\n", (),
         ["line 1: the code block quoting ex.cpp is not closed"], 0),
        ("a block without a marker", "```cpp\nint b = 3;\n```\n", (), [], 0),
        ("a required file quoted", readme(SOURCE), ("ex.cpp",), [], 1),
        ("a required file not quoted", "```cpp\nint main() {\n```\n", ("ex.cpp",), ["ex.cpp is not quoted"], 0),
        ("a longer fence around a shorter one", readme("    return a + b;\n```\n", fence="````"), (),
         ["differs from it at its line 2: '```'"], 1),
    ]

    def test_cases(self):
        for name, text, required, expected, count in self.CASES:
            with self.subTest(name):
                problems, blocks = check_readme_quotes.check(text, FILES.get, required)
                self.assertEqual(blocks, count)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, part in zip(problems, expected):
                    self.assertIn(part, problem)


if __name__ == "__main__":
    unittest.main()
