"""The README's install lines quote .ci/packages: each line names the packages
of one command, in the table's order, and no line names a list of its own.
A package added to the table and not to the README (or the other way round)
fails here, before a reader copies a line that no longer works."""

import pathlib
import re
import subprocess
import sys
import unittest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[1]
# The commands whose packages the README gives, each before its own command.
QUOTED = ("run", "test", "install", "package", "bench")
INSTALL_LINE = re.compile(r"^apt-get update && apt-get install -y (.+)$", re.MULTILINE)


def packages(command):
    result = subprocess.run([SOURCE_DIR / ".ci" / "packages", command], check=True,
                            capture_output=True, text=True)
    return result.stdout.strip()


class ReadmePackagesTest(unittest.TestCase):
    def setUp(self):
        readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
        self.quoted = INSTALL_LINE.findall(readme)

    def test_every_command_is_quoted_as_the_table_has_it(self):
        for command in QUOTED:
            with self.subTest(command=command):
                self.assertIn(packages(command), self.quoted)

    def test_every_install_line_is_a_quote(self):
        tables = {packages(command) for command in QUOTED}
        self.assertTrue(self.quoted, "no install line found in README.md")
        for line in self.quoted:
            with self.subTest(line=line):
                self.assertIn(line, tables)

    def test_an_unknown_command_is_refused(self):
        result = subprocess.run([SOURCE_DIR / ".ci" / "packages", "no-such-command"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("no such command: no-such-command", result.stderr)
        self.assertEqual(result.stdout, "")


if __name__ == "__main__":
    sys.exit(unittest.main())
