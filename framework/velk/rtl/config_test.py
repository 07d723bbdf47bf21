"""Every installed header, included first by a C++17 compile, fails, and its
first error is config.h's, once: the one line that names C++20, ahead of
whatever the headers' C++20 code then causes.

    config_test.py COMPILER INCLUDE_ROOT HEADER...   (headers under INCLUDE_ROOT/velk/)
"""

import re
import subprocess
import sys
import unittest

COMPILER, INCLUDE_ROOT, HEADERS = None, None, []
ERROR = re.compile(r":\d+:\d+: (fatal )?error: ")
MESSAGE = re.compile(r"error: .*the velk framework needs C\+\+20 or later: compile with -std=c\+\+20")


class BelowCxx20Test(unittest.TestCase):
    def test_each_header_names_cxx20_in_its_first_error(self):
        self.assertTrue(HEADERS, "no header given")
        for header in HEADERS:
            with self.subTest(header=header):
                result = subprocess.run(
                    [COMPILER, "-std=c++17", "-fsyntax-only", "-I", INCLUDE_ROOT, "-x", "c++", "-"],
                    input=f'#include "velk/{header}"\n', capture_output=True, text=True)
                self.assertNotEqual(result.returncode, 0, "compiled at C++17")
                errors = [line for line in result.stderr.splitlines() if ERROR.search(line)]
                self.assertTrue(errors and MESSAGE.search(errors[0]), result.stderr)
                self.assertEqual(len(MESSAGE.findall(result.stderr)), 1, result.stderr)


if __name__ == "__main__":
    COMPILER, INCLUDE_ROOT, *HEADERS = sys.argv[1:]
    sys.exit(unittest.main(argv=sys.argv[:1]))
