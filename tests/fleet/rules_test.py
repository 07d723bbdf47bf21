#!/usr/bin/env python3
"""promtool's unit tests of the shipped alerting rules (velkd_rules_test.yml),
skipped with the reason where promtool is missing.

    rules_test.py
"""

import pathlib
import subprocess
import sys

import harness

if __name__ == "__main__":
    harness.skip_without(["promtool"])
    tests = pathlib.Path(__file__).resolve().parent / "velkd_rules_test.yml"
    sys.exit(subprocess.run(["promtool", "test", "rules", tests], timeout=100, check=False).returncode)
