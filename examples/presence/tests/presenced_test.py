#!/usr/bin/env python3
"""presenced run as a user runs it: a real process in a temporary folder,
stopped by real signals, its event log read as it grows.

Usage: presenced_test.py <path of presenced> [unittest arguments]
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PRESENCED = ""
BOUND_S = 10.0


class Run:
    """One `presenced -r` in a folder of its own; killed if a test fails."""

    def __init__(self, folder):
        self.folder = folder
        self.log = os.path.join(folder, "presenced.log")
        self.process = subprocess.Popen([PRESENCED, "-r"], cwd=folder, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)

    def texts(self):
        """The texts of the event log's entries, after their stamps: a
        daemon's own begin with its display name, as the run has two."""
        try:
            with open(self.log, encoding="utf-8") as log:
                return [line.rstrip("\n").split("] ", 1)[1] for line in log]
        except FileNotFoundError:
            return []

    def wait_for(self, text):
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline:
            if text in self.texts():
                return
            if self.process.poll() is not None:
                raise AssertionError(f"presenced ended ({self.process.returncode}) before {text!r}: "
                                     f"{self.texts()}")
            time.sleep(0.02)
        raise AssertionError(f"no entry {text!r} within {BOUND_S} s: {self.texts()}")

    def stop(self, number):
        self.process.send_signal(number)
        output, _ = self.process.communicate(timeout=BOUND_S)
        return self.process.returncode, output

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


class PresencedTest(unittest.TestCase):
    def start(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return folder.name

    def run_in(self, folder):
        run = Run(folder)
        self.addCleanup(run.kill)
        return run

    def test_each_termination_signal_stops_both_daemons_in_order(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                folder = self.start()
                run = self.run_in(folder)
                run.wait_for("Presence watcher: watching present.flag: absent")
                run.wait_for("Ticker: tick 1")
                flag = os.path.join(folder, "present.flag")
                with open(flag, "w", encoding="utf-8"):
                    pass
                run.wait_for("Presence watcher: present.flag appeared")
                os.unlink(flag)
                run.wait_for("Presence watcher: present.flag vanished")
                status, output = run.stop(number)
                self.assertEqual((status, output), (0, b""))
                texts = run.texts()
                order = [text for text in texts if text.startswith("Daemon ")]
                # The daemons start in the mapper's order, and each worker
                # reports its own Running, so those two come in either
                # order, before any stop; both become Stop Pending as the
                # shutdown begins, then each is shut down in the mapper's
                # order.
                running = ["Daemon Presence watcher current status: Running",
                           "Daemon Ticker current status: Running"]
                self.assertCountEqual(order[2:4], running, texts)
                self.assertEqual(order[:2] + order[4:], [
                    "Daemon Presence watcher current status: Start Pending",
                    "Daemon Ticker current status: Start Pending",
                    "Daemon Presence watcher current status: Stop Pending",
                    "Daemon Ticker current status: Stop Pending",
                    "Daemon Presence watcher current status: Stopped",
                    "Daemon Ticker current status: Stopped",
                ])
                # Each OnShutDown runs between its daemon's two stopping
                # statuses, on what its worker counted.
                def between(text, display_name):
                    at = texts.index(text)
                    self.assertLess(texts.index(f"Daemon {display_name} current status: Stop Pending"), at)
                    self.assertLess(at, texts.index(f"Daemon {display_name} current status: Stopped"))

                between("Presence watcher: watched present.flag: 2 changes", "Presence watcher")
                ticked = [text for text in texts if text.startswith("Ticker: ticked ")]
                self.assertEqual(len(ticked), 1, texts)
                between(ticked[0], "Ticker")
                ticks = int(ticked[0].split()[2])
                self.assertGreaterEqual(ticks, 1)
                self.assertIn(f"Ticker: tick {ticks}", texts)

    def test_a_file_there_at_start_is_reported_present_and_its_removal_seen(self):
        folder = self.start()
        flag = os.path.join(folder, "present.flag")
        with open(flag, "w", encoding="utf-8"):
            pass
        run = self.run_in(folder)
        run.wait_for("Presence watcher: watching present.flag: present")
        os.unlink(flag)
        run.wait_for("Presence watcher: present.flag vanished")
        status, _ = run.stop(signal.SIGTERM)
        self.assertEqual(status, 0)
        self.assertNotIn("Presence watcher: present.flag appeared", run.texts())
        self.assertIn("Presence watcher: watched present.flag: 1 changes", run.texts())

    def test_the_two_daemons_run_at_once(self):
        # The ticker goes on while the watcher waits, and the watcher sees a
        # change between two ticks: neither worker holds the other up.
        folder = self.start()
        run = self.run_in(folder)
        run.wait_for("Ticker: tick 1")
        with open(os.path.join(folder, "present.flag"), "w", encoding="utf-8"):
            pass
        run.wait_for("Presence watcher: present.flag appeared")
        run.wait_for("Ticker: tick 3")
        run.stop(signal.SIGTERM)
        texts = run.texts()
        self.assertLess(texts.index("Presence watcher: present.flag appeared"), texts.index("Ticker: tick 3"))


if __name__ == "__main__":
    PRESENCED = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
