"""What the fleet tests share: processes that end with the test, hosts made of
a velkd and an mtail in a folder of their own, HTTP to 127.0.0.1 only, and
waiting for a condition with a bound.

Every process a test starts is stopped when its Processes block is left, on
success, failure or timeout alike; each child also gets SIGKILL from the
kernel if the test process itself dies (ctest's timeout kills it outright).

Starting a process that dies with its parent, stopping it, waiting with a
bound and counting heartbeats are tests/support/velkd_process.py, which the
bench uses too. What stays here is the tests' own: unittest and the skip
status, each process's output kept in a file and shown when a test fails,
one time limit for the whole test, and mtail, Prometheus and HTTP. The
bench's processes (bench/daemon.py) are stopped by a signal to the program
under a wrapper, at a chosen moment of its beat, and read from /proc.
"""

import argparse
import contextlib
import json
import os
import pathlib
import re
import shutil
import signal
import sys
import unittest
import urllib.parse
import urllib.request

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
# The process support that the bench uses too.
sys.path.insert(0, str(SOURCE_DIR / "tests" / "support"))
import velkd_process
from velkd_process import wait_until

MTAIL_PROGRAMS = SOURCE_DIR / "contrib" / "mtail"
RULES = SOURCE_DIR / "contrib" / "prometheus" / "velkd-rules.yml"
# The example as the source holds it: the rules file named by @VELK_PROMETHEUS_DIR@.
SCRAPE_EXAMPLE = SOURCE_DIR / "contrib" / "prometheus" / "velkd-scrape.yml.in"
LOGROTATE_FILE = SOURCE_DIR / "contrib" / "logrotate" / "velkd"

# The velkd binary under test, from the command line (main()).
VELKD = None

# mtail reads its files every 250 ms by default; the tests look closer.
MTAIL_POLL = "100ms"

# What ctest counts as a skipped test (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIPPED = 77

# The Debian package of each program the tests run.
PACKAGES = {"mtail": "mtail", "promtool": "prometheus", "prometheus": "prometheus",
            "prometheus-alertmanager": "prometheus-alertmanager", "logrotate": "logrotate"}


def skip_without(programs):
    """Ends the script with SKIPPED, saying which, when one of `programs` is
    not on PATH."""
    missing = [program for program in programs if shutil.which(program) is None]
    if missing:
        packages = sorted({PACKAGES.get(program, program) for program in missing})
        print(f"SKIP: {', '.join(missing)} not found on PATH (Debian packages: {', '.join(packages)})")
        sys.exit(SKIPPED)


def main(needs=()):
    """Runs the tests of the calling script: script --velkd PATH [unittest
    arguments]. Skips them all when a program in `needs` is missing."""
    global VELKD
    skip_without(needs)
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    arguments, rest = parser.parse_known_args()
    VELKD = pathlib.Path(arguments.velkd).resolve()
    unittest.main(module="__main__", argv=[sys.argv[0], *rest])


class TestTimeout(Exception):
    """The whole test ran past its bound."""


@contextlib.contextmanager
def time_limit(seconds):
    """Raises TestTimeout in the block after `seconds`, and turns SIGTERM into
    SystemExit, so that every clean-up on the way out still runs."""

    def expire(signum, frame):
        raise TestTimeout(f"the test ran longer than {seconds} s")

    def terminate(signum, frame):
        raise SystemExit(f"signal {signum}")

    previous = signal.signal(signal.SIGALRM, expire), signal.signal(signal.SIGTERM, terminate)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous[0])
        signal.signal(signal.SIGTERM, previous[1])


class Processes:
    """The processes of one test. On leaving the with block each one still
    running gets SIGTERM, then SIGKILL if it has not ended within 10 s; the
    tail of its output is printed when the block is left by an exception,
    unless `tails` is false (hundreds of hosts)."""

    def __init__(self, folder, tails=True):
        self.folder = pathlib.Path(folder)
        self.running = []
        self.tails = tails

    def __enter__(self):
        return self

    def start(self, name, argv, cwd):
        log = self.folder / f"{name}.out"
        with open(log, "wb") as out:
            process = velkd_process.start(argv, cwd, stdout=out)
        process.name, process.log = name, log
        self.running.append(process)
        return process

    def stop(self, *processes, timeout=10):
        """SIGTERM to each, then SIGKILL to those not ended within `timeout`
        s; returns the exit status of the last one, the others' are in their
        returncode."""
        velkd_process.stop(processes, timeout)
        return processes[-1].returncode if processes else None

    def __exit__(self, kind, error, trace):
        # A timeout or SIGTERM during the clean-up comes after it.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM, signal.SIGTERM})
        try:
            self.stop(*reversed(self.running))
            if kind is not None and self.tails:
                for process in self.running:
                    tail = process.log.read_text(errors="replace").splitlines()[-15:]
                    print(f"--- {process.name} (status {process.returncode}):", *tail, sep="\n")
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        return False


def listening_port(process, timeout=10):
    """The TCP port on which `process` listens, once it does: the process was
    told port 0, so the kernel picked a free one."""

    def find():
        if process.poll() is not None:
            raise AssertionError(f"{process.name} ended with status {process.returncode} before listening")
        inodes = set()
        with contextlib.suppress(FileNotFoundError):
            for fd in os.listdir(f"/proc/{process.pid}/fd"):
                with contextlib.suppress(FileNotFoundError):
                    target = os.readlink(f"/proc/{process.pid}/fd/{fd}")
                    if target.startswith("socket:["):
                        inodes.add(target[8:-1])
        # The sockets of the process's own network namespace.
        with open(f"/proc/{process.pid}/net/tcp") as table:
            for row in list(table)[1:]:
                fields = row.split()
                local, state, inode = fields[1], fields[3], fields[9]
                if state == "0A" and inode in inodes:  # 0A: LISTEN
                    return int(local.split(":")[1], 16)
        return None

    return wait_until(find, timeout, f"{process.name} listens on a TCP port")


# No proxy from the environment: every request goes straight to its address,
# on 127.0.0.1 or inside a test's own network namespaces.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def http_get(port, path, timeout=5, host="127.0.0.1"):
    with _opener.open(f"http://{host}:{port}{path}", timeout=timeout) as response:
        return response.read().decode()


def prometheus_api(port, path, **query):
    """The data of a Prometheus HTTP API answer, whose status must be success."""
    answer = json.loads(http_get(port, f"{path}?{urllib.parse.urlencode(query)}" if query else path))
    if answer["status"] != "success":
        raise AssertionError(f"{path}: {answer}")
    return answer["data"]


_SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
_LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')
_UNESCAPE = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}


def parse_metrics(text, prefix="velkd_"):
    """The samples of a Prometheus text exposition whose names begin with
    `prefix`: {(name, ((label, value), ...)): value}, the labels sorted, the
    label "prog" that mtail adds left out."""
    samples = {}
    for line in text.splitlines():
        match = _SAMPLE.match(line)
        if not match or not match[1].startswith(prefix):
            continue
        labels = tuple(sorted(
            (name, re.sub(r'\\[\\"n]', lambda escape: _UNESCAPE[escape[0]], value))
            for name, value in _LABEL.findall(match[2] or "") if name != "prog"))
        samples[(match[1], labels)] = float(match[3])
    return samples


class Host:
    """A folder standing for one host: an mtail with the shipped program
    tailing its velkd.log, listening on a free port of 127.0.0.1, and a velkd
    run in the folder once start_velkd() is called."""

    def __init__(self, processes, folder, name="host"):
        self.processes, self.folder, self.name = processes, pathlib.Path(folder), name
        self.folder.mkdir(parents=True, exist_ok=True)
        self.log = self.folder / "velkd.log"
        # mtail tails only the files it finds at its start, from their end;
        # velkd's first entry empties the file anyway.
        self.log.touch()
        self.mtail_starts = 0
        self.port = self._start_mtail(0)
        self.velkd = None

    def _start_mtail(self, port):
        """Starts mtail on `port` of 127.0.0.1 (0: a free one), and returns
        the port once it listens."""
        self.mtail_starts += 1
        suffix = "" if self.mtail_starts == 1 else f"-{self.mtail_starts}"
        self.mtail = self.processes.start(f"{self.name}-mtail{suffix}", [
            "mtail", "--progs", MTAIL_PROGRAMS, "--logs", self.log, "--address", "127.0.0.1", "--port", port,
            "--poll_interval", MTAIL_POLL, "--logtostderr"], cwd=self.folder)
        return listening_port(self.mtail)

    def restart_mtail(self):
        """Stops mtail and starts it again on the same port, as a restart of
        its service does: the same scrape target, with every metric begun
        anew and the event log read from its end."""
        self.processes.stop(self.mtail)
        if self._start_mtail(self.port) != self.port:
            raise AssertionError(f"{self.name}'s mtail did not listen on its port {self.port} again")

    def start_velkd(self):
        self.velkd = self.processes.start(f"{self.name}-velkd", [VELKD, "-r"], cwd=self.folder)
        return self.velkd

    def metrics(self):
        return parse_metrics(http_get(self.port, "/metrics"))

    def wait_for(self, condition, timeout, what):
        """The metrics once condition(metrics) holds."""

        def check():
            samples = self.metrics()
            return samples if condition(samples) else None

        return wait_until(check, timeout, what)

    def beats_written(self):
        """Heartbeat lines in velklog.txt and its rotated copy: each one is
        written just before its event log entry."""
        return velkd_process.beats_written(self.folder, ("velklog.txt.1", "velklog.txt"))


def heartbeats(samples):
    return samples.get(("velkd_heartbeats_total", ()))


def status_of(samples):
    """The status whose velkd_status is 1, after checking that the other six
    are 0; None before the first report."""
    states = {labels[0][1]: value for (name, labels), value in samples.items() if name == "velkd_status"}
    if not states:
        return None
    current = [status for status, value in states.items() if value == 1]
    others = {status: value for status, value in states.items() if value != 1}
    if len(states) != 7 or len(current) != 1 or any(value != 0 for value in others.values()):
        raise AssertionError(f"velkd_status is not one status at 1 and six at 0: {states}")
    return current[0]
