"""velk_embed_description's checks, on a program built against the build's
own install of the framework (testdata/embed): a class that the embedding
misnames fails the build, and so does a mapper whose daemon's class has no
description in the program, or a class described twice; the sound program
builds and finds its descriptions by the classes' own names.

    embed_test.py CMAKE BUILD_DIR COMPILER FLAGS

FLAGS: what the build's library needs in every program that links it (a
sanitizer's), or "".
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD_DIR, COMPILER, FLAGS = None, None, None, ""
FIXTURE = pathlib.Path(__file__).resolve().parent / "testdata" / "embed"


class EmbedChecksTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.folder.name)
        cls.prefix = cls.root / "prefix"
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--component", "velk_dev", "--prefix", cls.prefix],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def build(self, name, **options):
        """Configures and builds the fixture with the options; returns the
        build's status, its output and the program's path."""
        build = self.root / name
        settings = [f"-D{key}={value}" for key, value in options.items()]
        subprocess.run([CMAKE, "-S", FIXTURE, "-B", build, "-G", "Ninja", f"-DCMAKE_CXX_COMPILER={COMPILER}",
                        f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_CXX_FLAGS={FLAGS}",
                        f"-DCMAKE_EXE_LINKER_FLAGS={FLAGS}", *settings], check=True, capture_output=True)
        result = subprocess.run([CMAKE, "--build", build], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr, build / "beat"

    def run_program(self, program, option):
        work = self.root / f"run-{program.parent.name}"
        work.mkdir()
        return subprocess.run([program, option], cwd=work, capture_output=True, text=True, timeout=30,
                              env=dict(os.environ, LC_ALL="C"))

    def test_the_sound_program_finds_each_description_by_its_class(self):
        status, output, program = self.build("sound")
        self.assertEqual(status, 0, output)
        result = self.run_program(program, "-i")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("Failed to initialize component class", result.stdout + result.stderr)

    def test_a_misnamed_class_fails_the_build(self):
        cases = [
            ("misspelt", "fixture::TBaet", "TBaet"),
            ("unqualified", "TBeat", "TBeat"),
            ("alias", "fixture::TAlias", "fixture::TAlias, whose class is declared under another name"),
        ]
        for name, cmake_class, reported in cases:
            with self.subTest(name):
                status, output, _ = self.build(name, BEAT_CLASS=cmake_class)
                self.assertNotEqual(status, 0, output)
                self.assertIn(reported, output)
                self.assertIn("_class_check.cpp", output)

    def test_a_mapper_naming_an_undescribed_class_fails_the_link(self):
        status, output, _ = self.build("item", MAPPER_ITEM="TBaet")
        self.assertNotEqual(status, 0, output)
        self.assertIn("velk_stored_description_TBAET", output)

    def test_unchecked_leaves_the_name_to_the_run(self):
        status, output, program = self.build("unchecked", MAPPER_ITEM="TBaet", MAPPER_UNCHECKED="ON")
        self.assertEqual(status, 0, output)
        result = self.run_program(program, "-i")
        self.assertIn("Unknown daemon class name: TBaet", result.stdout + result.stderr)

    def test_a_class_described_twice_fails_the_link(self):
        status, output, _ = self.build("twice", BEAT_TWICE="ON")
        self.assertNotEqual(status, 0, output)
        self.assertIn("velk_stored_description_TBEAT", output)


if __name__ == "__main__":
    CMAKE, BUILD_DIR, COMPILER, FLAGS = sys.argv[1:5]
    sys.exit(unittest.main(argv=sys.argv[:1]))
