"""The framework's install, as the build's own `cmake --install --component
velk_dev` makes it in a temporary prefix: every header is under
include/velk/, none elsewhere, and a program that includes them all as
<velk/...> compiles with -I<prefix>/include alone.

    install_test.py CMAKE BUILD_DIR COMPILER HEADER...   (headers under velk/)
"""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD_DIR, COMPILER, HEADERS = None, None, None, []


class InstalledHeadersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = pathlib.Path(cls.folder.name)
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--component", "velk_dev", "--prefix", cls.prefix],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_headers_are_those_under_include_velk_and_no_others(self):
        include = self.prefix / "include"
        installed = sorted(str(path.relative_to(include)) for path in include.rglob("*") if path.is_file())
        self.assertEqual(installed, sorted(f"velk/{header}" for header in HEADERS))

    def test_a_program_includes_them_with_the_projects_name_first(self):
        program = "".join(f"#include <velk/{header}>\n" for header in HEADERS) + "int main() {}\n"
        result = subprocess.run(
            [COMPILER, "-std=c++20", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
             "-I", self.prefix / "include", "-x", "c++", "-"],
            input=program, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    CMAKE, BUILD_DIR, COMPILER, *HEADERS = sys.argv[1:]
    sys.exit(unittest.main(argv=sys.argv[:1]))
