"""A program under measurement, run with -r in a folder of its own: started
(under a wrapper such as strace or valgrind, if given), its heartbeats counted
in velklog.txt, its CPU time and memory read from /proc, and stopped by
SIGTERM half-way between two beats."""

import os
import signal
import subprocess
import time


class Daemon:
    """One program running -r in a folder of its own; killed on leaving a with block."""

    def __init__(self, argv, folder, wrapper=(), env=None):
        self.folder = folder
        self.process = subprocess.Popen([*wrapper, *argv, "-r"], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Under a wrapper (strace) the program is the wrapper's child.
        self.pid = self.process.pid if not wrapper else self._child_running(self.process.pid, argv[0])

    @staticmethod
    def _child_running(pid, program):
        """The wrapper's child once it runs the program; strace forks probes first."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as children:
                    for child in children.read().split():
                        if os.readlink(f"/proc/{child}/exe") == program:
                            return int(child)
            except FileNotFoundError:
                pass
            time.sleep(0.005)
        raise RuntimeError("the traced program did not start")

    def lines(self):
        try:
            with open(os.path.join(self.folder, "velklog.txt")) as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def beats(self):
        return sum(1 for line in self.lines() if line not in ("Start", "Shutdown", "Stop"))

    def wait_for_beats(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while self.beats() < count:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError(f"{self.folder}: no beat {count}")
            time.sleep(0.01)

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

    def stop(self):
        os.kill(self.pid, signal.SIGTERM)
        return self.process.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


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
