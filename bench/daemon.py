"""A program under measurement, run with -r in a folder of its own: started
(under a wrapper such as strace or valgrind, if given), its heartbeats counted
in velklog.txt, its CPU time and memory read from /proc, and stopped by
SIGTERM half-way between two beats.

Starting, the clean-up, waiting with a bound and counting beats are
tests/support/velkd_process.py, shared with the fleet tests. What stays here
is the bench's own: the program under strace is the wrapper's child, so it is
found in /proc and signalled itself; the moment of the stop is chosen within
a beat; and the bench imports nothing of unittest nor keeps the programs'
output, which the tests' harness (tests/fleet/harness.py) does.
"""

import contextlib
import os
import pathlib
import signal
import sys
import time

# The process support that the fleet tests use too.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "support"))
import velkd_process


def children(pid):
    """The process ids of pid's children; none once it has ended."""
    with contextlib.suppress(FileNotFoundError):
        with open(f"/proc/{pid}/task/{pid}/children") as listed:
            return [int(child) for child in listed.read().split()]
    return []


class Daemon:
    """One program running -r in a folder of its own; ended on leaving a with block."""

    def __init__(self, argv, folder, wrapper=(), env=None):
        self.folder = folder
        self.process = velkd_process.start([*wrapper, *argv, "-r"], folder, env=env)
        try:
            # Under a wrapper (strace) the program is the wrapper's child.
            self.pid = self.process.pid if not wrapper else self._child_running(argv[0])
        except BaseException:
            velkd_process.stop([self.process])
            raise

    def _child_running(self, program):
        """The wrapper's child once it runs the program; strace forks probes first."""

        def running():
            for child in children(self.process.pid):
                with contextlib.suppress(FileNotFoundError):
                    if os.readlink(f"/proc/{child}/exe") == program:
                        return child
            return None

        return velkd_process.wait_until(running, 10, f"{program} runs under {self.process.args[0]}", interval=0.005)

    def beats(self):
        return velkd_process.beats_written(self.folder)

    def wait_for_beats(self, count, timeout=30):
        def beaten():
            if self.beats() >= count:
                return True
            if self.process.poll() is not None:
                raise RuntimeError(f"{self.folder}: ended with status {self.process.returncode} before beat {count}")
            return False

        velkd_process.wait_until(beaten, timeout, f"{self.folder}: beat {count}", interval=0.01)

    def task_cpu_ns(self):
        """CPU time of all threads so far, from the scheduler's own account."""
        total = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            with open(f"/proc/{self.pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        return total

    def status_kib(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"{field} missing")

    def smaps_kib(self, field):
        """A total of /proc/<pid>/smaps_rollup in KiB: Pss, the resident pages
        each divided by the number of processes that share them."""
        with open(f"/proc/{self.pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"{field} missing")

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        return self.process.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        # strace, ended, lets its child run on: the program goes first, while
        # it is still the wrapper's child and its pid cannot have been reused.
        if self.pid != self.process.pid and self.pid in children(self.process.pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, signal.SIGKILL)
        velkd_process.stop([self.process])


def run_for(argv, folder, seconds, wrapper=(), start_timeout=30, env=None):
    """A run of about `seconds` past its first beat, stopped half-way between
    two beats; the beats it wrote."""
    with Daemon(argv, folder, wrapper, env) as daemon:
        daemon.wait_for_beats(1, timeout=start_timeout)
        time.sleep(seconds)
        midway_after_beat([daemon])
        daemon.stop()
        return daemon.beats()


def midway_after_beat(daemons):
    """Waits until every daemon has just beaten, then half a period more."""
    targets = [d.beats() + 1 for d in daemons]
    for daemon, target in zip(daemons, targets):
        daemon.wait_for_beats(target)
    time.sleep(0.5)
