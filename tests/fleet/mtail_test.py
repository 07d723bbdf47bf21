#!/usr/bin/env python3
"""The shipped mtail program, run by the real mtail: on single event log
lines, then tailing the velkd.log of a real velkd on 127.0.0.1, through a
logrotate copytruncate and on a full disk.

    mtail_test.py --velkd PATH [unittest arguments]
"""

import pathlib
import subprocess
import tempfile
import time
import unittest

import harness

HEARTBEAT = "heartbeat"
ERROR = "error"
STATUS = "status"
IGNORED = "ignored"

STAMP = "velkd [2026-12-22 06:11:06.615"

# (event log line, what it is). A heartbeat adds one to the counter and sets
# the time; an error adds one under its message; a status sets the gauge;
# anything else changes nothing.
LINES = [
    (f"{STAMP} Info] 22-12-26 06:11:06", (HEARTBEAT,)),
    (f"{STAMP} Info] 31-12-14 23:59:59", (HEARTBEAT,)),
    (f"{STAMP} Info] 1-1-15", (HEARTBEAT,)),
    (f"{STAMP} Info] 1-1-15 00:00:01", (HEARTBEAT,)),
    (f"{STAMP} Info] 5-1-00 12:00:00", (HEARTBEAT,)),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Start Pending", (STATUS, "Start Pending")),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Running", (STATUS, "Running")),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Stop Pending", (STATUS, "Stop Pending")),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Stopped", (STATUS, "Stopped")),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Paused", (STATUS, "Paused")),
    (f"{STAMP} Error] Disk Full", (ERROR, "Disk Full")),
    (f'{STAMP} Error] Unable to open file "velkd.log"', (ERROR, 'Unable to open file "velkd.log"')),
    # A heartbeat text at Error level is an error.
    (f"{STAMP} Error] 22-12-26 06:11:06", (ERROR, "22-12-26 06:11:06")),
    # The midnight heartbeat is the bare date, never with 00:00:00.
    (f"{STAMP} Info] 1-1-15 00:00:00", (IGNORED,)),
    (f"{STAMP} Info] 01-1-15 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-07-14 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] 32-7-14 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-13-14 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-7-2014 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-7-14 9:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-7-14 24:05:03", (IGNORED,)),
    (f"{STAMP} Info] 12-7-14 09:05:03 ", (IGNORED,)),
    (f"{STAMP} Info] 12-7-14 09:05", (IGNORED,)),
    (f"{STAMP} Info]  12-7-14 09:05:03", (IGNORED,)),
    (f"{STAMP} Info] note 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-12-22 06:11:06.61 Info] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-12-22 06:11:06 Info] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-13-22 06:11:06.615 Info] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [26-12-22 06:11:06.615 Info] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-12-22 06:11:06.615 info] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-12-22 06:11:06.615 Warning] 12-7-14 09:05:03", (IGNORED,)),
    ("velkd [2026-12-22 06:11:06.615 Warning] Disk Full", (IGNORED,)),
    ("xvelkd [2026-12-22 06:11:06.615 Info] 12-7-14 09:05:03", (IGNORED,)),
    ("other [2026-12-22 06:11:06.615 Info] 12-7-14 09:05:03", (IGNORED,)),
    (f" {STAMP} Info] 12-7-14 09:05:03", (IGNORED,)),
    (f"{STAMP} Error] ", (IGNORED,)),
    (f"{STAMP} Error]", (IGNORED,)),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Halted", (IGNORED,)),
    (f"{STAMP} Info] Daemon TDaemon1 current status: Running ", (IGNORED,)),
    (f"{STAMP} Info] Daemon TDaemon2 current status: Running", (IGNORED,)),
    (f"{STAMP} Info] Daemon TDaemon1 current status: running", (IGNORED,)),
    (f"{STAMP} Error] Daemon TDaemon1 current status: Running", (ERROR, "Daemon TDaemon1 current status: Running")),
    ("", (IGNORED,)),
    ("Start", (IGNORED,)),
]

STATUSES = ["Stopped", "Start Pending", "Stop Pending", "Running", "Continue Pending", "Pause Pending", "Paused"]


def expected_samples(kind):
    """What mtail exports after reading one line of the given kind, apart
    from the time of a heartbeat, which is checked on its own."""
    samples = {("velkd_heartbeats_total", ()): 0.0}
    if kind[0] == HEARTBEAT:
        samples[("velkd_heartbeats_total", ())] = 1.0
    elif kind[0] == ERROR:
        samples[("velkd_errors_total", (("message", kind[1]),))] = 1.0
    elif kind[0] == STATUS:
        for status in STATUSES:
            samples[("velkd_status", (("status", status),))] = 1.0 if status == kind[1] else 0.0
    return samples


def one_shot(folder, log_name, content):
    """The metrics of mtail reading one file from its start to its end."""
    path = folder / log_name
    path.write_text(content)
    # mtail listens even in --one_shot mode, by default on port 3903 of every
    # address, and exits 1 when another mtail holds that port: a free port of
    # 127.0.0.1 keeps the test apart from every other mtail on the machine.
    run = subprocess.run(["mtail", "--one_shot", "--one_shot_format", "prometheus", "--address", "127.0.0.1",
                          "--port", "0", "--progs", harness.MTAIL_PROGRAMS, "--logs", path, "--logtostderr"],
                         capture_output=True, text=True, timeout=30, check=False)
    if run.returncode != 0:
        raise AssertionError(f"mtail --one_shot failed: {run.stderr}")
    return harness.parse_metrics(run.stdout)


class ProgramTest(unittest.TestCase):
    """Each line alone, in a velkd.log of its own."""

    def test_each_line_is_counted_by_its_shape_or_ignored(self):
        with tempfile.TemporaryDirectory(prefix="velkd-mtail-") as scratch:
            folder = pathlib.Path(scratch)
            for line, kind in LINES:
                with self.subTest(line=line):
                    before = time.time()
                    samples = one_shot(folder, "velkd.log", line + "\n")
                    after = time.time()
                    read_at = samples.pop(("velkd_last_heartbeat_timestamp_seconds", ()), None)
                    self.assertEqual(samples, expected_samples(kind))
                    if kind[0] == HEARTBEAT:
                        # Whole seconds, so up to one second before the read.
                        self.assertIsNotNone(read_at)
                        self.assertGreaterEqual(read_at, int(before))
                        self.assertLessEqual(read_at, after)
                    else:
                        self.assertIsNone(read_at)

    def test_lines_of_other_logs_are_not_counted(self):
        with tempfile.TemporaryDirectory(prefix="velkd-mtail-") as scratch:
            folder = pathlib.Path(scratch)
            content = "".join(line + "\n" for line, kind in LINES)
            for log_name in ("syslog", "velkd.log.1", "other-velkd.log"):
                with self.subTest(log=log_name):
                    self.assertEqual(one_shot(folder, log_name, content), {("velkd_heartbeats_total", ()): 0.0})
            # The same lines in velkd.log: each one as it counts alone.
            totals = {}
            for line, kind in LINES:
                for key, value in expected_samples(kind).items():
                    if key[0] != "velkd_status":
                        totals[key] = totals.get(key, 0.0) + value
            samples = one_shot(folder, "velkd.log", content)
            read_at = samples.pop(("velkd_last_heartbeat_timestamp_seconds", ()))
            self.assertGreater(read_at, 0)
            self.assertEqual({key: value for key, value in samples.items() if key[0] != "velkd_status"}, totals)
            last_status = [kind[1] for line, kind in LINES if kind[0] == STATUS][-1]
            self.assertEqual(harness.status_of(samples), last_status)


    def test_the_program_compiles_without_a_note(self):
        # mtail's checker reports what it finds odd in a program (an unused
        # capture group, say) at every start, in the log of a running mtail.
        run = subprocess.run(["mtail", "--compile_only", "--address", "127.0.0.1", "--port", "0", "--progs",
                              harness.MTAIL_PROGRAMS, "--logtostderr"],
                             capture_output=True, text=True, timeout=30, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([line for line in run.stderr.splitlines() if "checker.go" in line], [])


class TailTest(unittest.TestCase):
    """mtail tailing the event log of a real velkd, scraped over HTTP."""

    def test_the_counter_follows_the_heartbeats_through_a_copytruncate(self):
        with harness.time_limit(60), tempfile.TemporaryDirectory(prefix="velkd-mtail-") as scratch, \
                harness.Processes(scratch) as processes:
            host = harness.Host(processes, pathlib.Path(scratch) / "host")
            self.assertEqual(harness.heartbeats(host.metrics()), 0)
            started = time.time()
            velkd = host.start_velkd()
            watch = CounterWatch(self, host, started)

            harness.wait_until(lambda: watch.poll() >= 3, 15, "three heartbeats counted")
            self.assertEqual(harness.status_of(host.metrics()), "Running")
            self.assertNotIn("velkd_errors_total", {name for name, labels in host.metrics()})

            # The shipped rotation file, pointed at this folder, run as this
            # test's user (the package's user velkd need not exist here).
            config = harness.LOGROTATE_FILE.read_text().replace("/var/log/velkd/", f"{host.folder}/")
            self.assertIn("    su velkd adm\n", config)
            config = config.replace("    su velkd adm\n", "")
            (host.folder / "logrotate.conf").write_text(config)
            # logrotate refuses a folder that others may write to.
            host.folder.chmod(0o755)
            counted_at_rotation = watch.poll()
            subprocess.run(["logrotate", "-f", "-s", host.folder / "logrotate.state", host.folder / "logrotate.conf"],
                           check=True, timeout=30)
            self.assertTrue((host.folder / "velkd.log.1").exists())
            self.assertLess((host.folder / "velkd.log").stat().st_size, (host.folder / "velkd.log.1").stat().st_size)

            harness.wait_until(lambda: watch.poll() >= counted_at_rotation + 3, 15,
                               "three heartbeats counted after the rotation")
            self.assertEqual(processes.stop(velkd), 0)
            # Every heartbeat written is counted once: none lost, none twice.
            written = host.beats_written()
            harness.wait_until(lambda: watch.poll() == written, 5, f"{written} heartbeats counted")
            self.assertEqual(harness.status_of(host.metrics()), "Stopped")

    def test_a_full_disk_counts_errors_and_no_heartbeat(self):
        with harness.time_limit(60), tempfile.TemporaryDirectory(prefix="velkd-mtail-") as scratch, \
                harness.Processes(scratch) as processes:
            host = harness.Host(processes, pathlib.Path(scratch) / "host")
            (host.folder / "velklog.txt").symlink_to("/dev/full")
            started = time.monotonic()
            velkd = host.start_velkd()
            disk_full = ("velkd_errors_total", (("message", "Disk Full"),))

            samples = host.wait_for(lambda samples: disk_full in samples, 15,
                                    'velkd_errors_total{message="Disk Full"} appears')
            # The start failed, so no heartbeat comes: watch it for longer
            # than two periods of a beating velkd.
            while True:
                self.assertEqual(samples[disk_full], 1)
                self.assertEqual(harness.heartbeats(samples), 0)
                self.assertNotIn(("velkd_last_heartbeat_timestamp_seconds", ()), samples)
                self.assertEqual(harness.status_of(samples), "Start Pending")
                self.assertIsNone(velkd.poll(), "velkd ended by itself")
                if time.monotonic() - started > 2.5:
                    break
                time.sleep(0.1)
                samples = host.metrics()

            # The shutdown's own "Shutdown" line fails as well; the run exits 1.
            self.assertEqual(processes.stop(velkd), 1)
            samples = host.wait_for(lambda samples: harness.status_of(samples) == "Stopped", 5,
                                    "the status Stopped read")
            self.assertEqual(samples[disk_full], 2)
            self.assertEqual(harness.heartbeats(samples), 0)


class CounterWatch:
    """Scrapes a host and checks at every scrape that the heartbeat counter
    never falls, grows by no more than one a second, never runs ahead of the
    heartbeats velkd has written, and that the time of the last heartbeat
    moves with it."""

    def __init__(self, test, host, started):
        self.test, self.host, self.started = test, host, started
        self.count, self.read_at, self.polled_at = 0, None, started

    def poll(self):
        samples = self.host.metrics()
        written = self.host.beats_written()
        now = time.time()
        count = harness.heartbeats(samples)
        read_at = samples.get(("velkd_last_heartbeat_timestamp_seconds", ()))
        self.test.assertGreaterEqual(count, self.count, "the counter fell")
        self.test.assertLessEqual(count - self.count, now - self.polled_at + 1,
                                  "the counter grew faster than one a second")
        self.test.assertLessEqual(count, written, "more heartbeats counted than written")
        if count > self.count:
            self.test.assertIsNotNone(read_at)
            self.test.assertGreaterEqual(read_at, int(self.started))
            self.test.assertLessEqual(read_at, now)
            if self.read_at is not None:
                self.test.assertGreaterEqual(read_at, self.read_at)
        self.count, self.read_at, self.polled_at = count, read_at, now
        return count


if __name__ == "__main__":
    harness.main(needs=("mtail", "logrotate"))
