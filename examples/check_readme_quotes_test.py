#!/usr/bin/env python3
"""Cases of check_readme_quotes: which quoted blocks pass and which are reported."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_readme_quotes  # noqa: E402

SOURCE = "int main() {\n    int a = 1;\n    int b = 2;\n    return a + b;\n}\n"
FILES = {"ex.cpp": SOURCE}


def readme(block, path="ex.cpp", fence="```", kind="quoted from", before="Some text."):
    return "%s\n\n<!-- %s %s -->\n%scpp\n%s%s\n\nMore text.\n" % (before, kind, path, fence, block, fence)


def excerpt(block, path="ex.cpp", before="An excerpt of ex.cpp:"):
    return readme(block, path=path, kind="excerpt of", before=before)


class QuotedBlocks(unittest.TestCase):
    # (name, Markdown texts, required files, expected problems (substrings), blocks counted)
    CASES = [
        ("the whole file", {"R.md": readme(SOURCE)}, (), [], 1),
        ("a run of lines, said to be an excerpt", {"R.md": excerpt("    int a = 1;\n    int b = 2;\n")}, (), [], 1),
        ("the excerpt told in a sentence that names the file",
         {"R.md": excerpt("    int a = 1;\n", before="This is an Excerpt of ex.cpp, the setup part.")}, (), [], 1),
        ("part of the file quoted as the whole", {"R.md": readme("int main() {\n    int a = 1;\n")}, (),
         ["R.md: line 3: the block quoting ex.cpp is only part of it"], 1),
        ("the excerpt told over several lines",
         {"R.md": excerpt("    int a = 1;\n", before="Before this, a paragraph.\n\nThe setup, an excerpt\nof ex.cpp:")},
         (), [], 1),
        ("an excerpt told only in an earlier paragraph",
         {"R.md": excerpt("    int a = 1;\n", before="An excerpt of ex.cpp follows.\n\nFrom the file:")}, (),
         ["does not say it is an excerpt of ex.cpp"], 1),
        ("an excerpt the text does not call one", {"R.md": excerpt("    int a = 1;\n", before="From ex.cpp:")}, (),
         ["R.md: line 3: the text before the excerpt of ex.cpp does not say it is an excerpt of ex.cpp"], 1),
        ("an excerpt whose text names another file",
         {"R.md": excerpt("    int a = 1;\n", before="An excerpt of other.cpp:")}, (),
         ["does not say it is an excerpt of ex.cpp"], 1),
        ("a changed line", {"R.md": excerpt("    int a = 1;\n    int b = 3;\n")}, (),
         ["R.md: line 3: the block quoting ex.cpp differs from it at its line 2: '    int b = 3;'"], 1),
        ("lines out of order", {"R.md": excerpt("    int b = 2;\n    int a = 1;\n")}, (),
         ["differs from it at its line 2"], 1),
        ("lines that are not consecutive", {"R.md": excerpt("int main() {\n    int b = 2;\n")}, (),
         ["differs from it at its line 2"], 1),
        ("another indentation", {"R.md": excerpt("int a = 1;\n")}, (), ["differs from it at its line 1"], 1),
        ("a missing file", {"R.md": excerpt("int a;\n", path="gone.cpp", before="An excerpt of gone.cpp:")}, (),
         ["R.md: line 3: gone.cpp cannot be read"], 1),
        ("a marker without a block", {"R.md": "<!-- quoted from ex.cpp -->\nText.\n"}, (),
         ["R.md: line 1: the quote of ex.cpp is not followed by a code block"], 0),
        ("a block never closed", {"R.md": "<!-- excerpt of ex.cpp -->\n```cpp\nint main() {\n"}, (),
         ["R.md: line 1: the code block quoting ex.cpp is not closed"], 0),
        ("a block without a marker", {"R.md": "```cpp\nint b = 3;\n```\n"}, (), [], 0),
        ("a required file quoted", {"R.md": readme(SOURCE)}, ("ex.cpp",), [], 1),
        ("a required file quoted in another text", {"R.md": "Text.\n", "docs/a.md": readme(SOURCE)}, ("ex.cpp",),
         [], 1),
        ("a required file not quoted", {"R.md": "```cpp\nint main() {\n```\n"}, ("ex.cpp",),
         ["ex.cpp is not quoted"], 0),
        ("problems of each text, named", {"R.md": readme("int b = 3;\n"), "docs/a.md": readme("int c;\n")}, (),
         ["R.md: line 3:", "docs/a.md: line 3:"], 2),
        ("a longer fence around a shorter one", {"R.md": readme("    return a + b;\n```\n", fence="````")}, (),
         ["differs from it at its line 2: '```'"], 1),
    ]

    def test_cases(self):
        for name, texts, required, expected, count in self.CASES:
            with self.subTest(name):
                problems, blocks = check_readme_quotes.check(texts, FILES.get, required)
                self.assertEqual(blocks, count)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, part in zip(problems, expected):
                    self.assertIn(part, problem)


if __name__ == "__main__":
    unittest.main()
