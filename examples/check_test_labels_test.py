#!/usr/bin/env python3
"""Cases of check_test_labels: which -L, -LE and label lists pass and which are reported."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_test_labels  # noqa: E402

KNOWN = {"vistrel", "vistrel-external", "replace", "hidl", "hidl-platform"}
LIST = "The labels are `vistrel`, `vistrel-external`, `replace`, `hidl` and `hidl-platform`.\n"


class NamedLabels(unittest.TestCase):
    # (name, text, with the list checked, expected problems (substrings))
    CASES = [
        ("labels of the tests", "scripts/test -L vistrel\nctest -LE `hidl`\n", False, []),
        ("a label no test has", "scripts/test -L radio\n", False, ['"-L radio": no test has the label radio']),
        ("an anchored pattern that matches", "scripts/test -L '^vistrel$' -LE \"^hidl-platform$\"\n", False, []),
        ("an anchored pattern that matches nothing", "scripts/test -L '^vistrel-ext$'\n", False,
         ["no label matches ^vistrel-ext$"]),
        ("a pattern that is not one", "scripts/test -L '^(vistrel$'\n", False, ["not a regular expression"]),
        ("every label listed", LIST, True, []),
        ("a label left out of the list", LIST.replace("`replace`, ", ""), True,
         ['"The labels are ..." leaves out the label replace']),
        ("a listed label no test has", LIST.replace("`replace`", "`replace`, `radio`"), True,
         ['"The labels are ...": no test has the label radio']),
        ("the list unchecked without --with-list", LIST.replace("`replace`, ", ""), False, []),
    ]

    def test_cases(self):
        for name, text, with_list, expected in self.CASES:
            with self.subTest(name):
                problems = check_test_labels.problems_of(text, KNOWN, with_list)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, part in zip(problems, expected):
                    self.assertIn(part, problem)


if __name__ == "__main__":
    unittest.main()
