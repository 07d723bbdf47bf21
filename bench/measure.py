#!/usr/bin/env python3
"""Measures velkd against the floor program side by side and writes a report.

Every figure is taken for both programs in the same run, on the same machine,
and each target is a ratio or a count, so the report does not depend on how
fast this machine happens to be. Usage:

    measure.py --velkd PATH --floor PATH --out docs/benchmarks.md
"""

import argparse
import contextlib
import ctypes
import datetime
import os
import platform
import re
import select
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import zone_paths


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


# --- write times (inotify) ---------------------------------------------------

libc = ctypes.CDLL(None, use_errno=True)
IN_MODIFY = 0x00000002
INOTIFY_EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then len bytes of name


class WriteClock:
    """The moments at which files are written, from inotify, on a nanosecond clock.

    Each program writes a line of velklog.txt with one write call, so each
    IN_MODIFY is one line. Events are read as they come (a second apart for
    heartbeats), so the kernel has no two alike to merge.
    """

    def __init__(self):
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.times = {}

    def watch(self, path):
        """Starts timing writes to path; returns the key of its times."""
        wd = libc.inotify_add_watch(self.fd, path.encode(), IN_MODIFY)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.times[wd] = []
        return wd

    def wait(self, timeout):
        """Waits up to timeout seconds for writes; records each one's time."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return
        now = time.monotonic_ns()
        with contextlib.suppress(BlockingIOError):
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                wd, mask, _, size = INOTIFY_EVENT.unpack_from(data, offset)
                offset += INOTIFY_EVENT.size + size
                if mask & IN_MODIFY and wd in self.times:
                    self.times[wd].append(now)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def period_excess_ms(times_ns):
    """(last - first) / (n - 1) - 1000 ms over a run of n heartbeat writes."""
    return (times_ns[-1] - times_ns[0]) / (len(times_ns) - 1) / 1e6 - 1000


# --- system calls -----------------------------------------------------------

def strace_counts(argv, seconds, env=None):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "strace.txt")
        beats = run_for(argv, folder, seconds, wrapper=("strace", "-f", "-c", "-o", out), env=env)
        counts = {}
        with open(out) as table:
            for line in table:
                fields = line.split()
                if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
                    counts[fields[-1]] = int(fields[3])
        return counts, beats


def syscalls_per_beat(argv, short, long, env=None):
    calls_short, beats_short = strace_counts(argv, short, env)
    calls_long, beats_long = strace_counts(argv, long, env)
    extra = beats_long - beats_short
    names = sorted(set(calls_short) | set(calls_long))
    delta = {n: calls_long.get(n, 0) - calls_short.get(n, 0) for n in names}
    per_call = {n: d / extra for n, d in delta.items() if d}
    return sum(delta.values()) / extra, per_call, extra


def notified_syscalls_per_beat(argv, short, long):
    """The same count as systemd starts velkd: NOTIFY_SOCKET names a datagram
    socket that a thread here keeps reading, and WATCHDOG_USEC asks for pings."""
    with tempfile.TemporaryDirectory() as folder, \
            socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as manager:
        path = os.path.join(folder, "notify")
        manager.bind(path)
        manager.settimeout(0.2)
        done = threading.Event()

        def drain():
            while not done.is_set():
                with contextlib.suppress(socket.timeout):
                    manager.recv(4096)

        reader = threading.Thread(target=drain)
        reader.start()
        try:
            env = {k: v for k, v in os.environ.items() if k != "WATCHDOG_PID"}
            env.update(NOTIFY_SOCKET=path, WATCHDOG_USEC="3000000")
            return syscalls_per_beat(argv, short, long, env)
        finally:
            done.set()
            reader.join()


# --- heap allocations and instructions (valgrind) --------------------------

def valgrind_run(argv, seconds, tool, pattern, env=None):
    """One run under a valgrind tool: the numbers its report matches, and the beats."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "valgrind.txt")
        extra = [f"--callgrind-out-file={os.path.join(folder, 'callgrind.out')}"] if tool == "callgrind" else []
        beats = run_for(["valgrind", f"--tool={tool}", f"--log-file={report}", *extra, *argv], folder, seconds,
                        start_timeout=60, env=env)
        text = open(report).read()
        match = re.search(pattern, text)
        if not match:
            raise RuntimeError(f"valgrind --tool={tool} printed no summary:\n" + text)
        return [int(g.replace(",", "")) for g in match.groups()], beats


def valgrind_per_beat(argv, short, long, tool, pattern, env=None):
    """The first number's growth per beat between two run lengths, and both runs."""
    a, beats_a = valgrind_run(argv, short, tool, pattern, env)
    b, beats_b = valgrind_run(argv, long, tool, pattern, env)
    return (b[0] - a[0]) / (beats_b - beats_a), a, b, beats_b - beats_a


HEAP_TOTALS = zone_paths.HEAP_TOTALS


RUN_LENGTHS = (3, 13)  # seconds past the first beat, short and long


def zone_figures(velkd, floor, rounds):
    """Instructions and allocations a beat on each path through the zone
    (bench/zone_paths.py)."""
    return zone_paths.measure(velkd, floor, valgrind_per_beat, rounds, *RUN_LENGTHS)


# --- CPU, memory, period ----------------------------------------------------

def steady_round(programs, beats):
    """One round with every program running at once, in folders of their own.

    CPU time is sampled once a second, half-way between beats, so each
    interval holds exactly one beat of every program; between samples the
    round waits on inotify and times each heartbeat write. Returns the per-
    interval CPU ns of each program (only intervals in which every program
    beat once), the peak RSS of each, and the heartbeat write times of each.
    """
    with contextlib.ExitStack() as stack:
        folders = [stack.enter_context(tempfile.TemporaryDirectory()) for _ in programs]
        daemons = [stack.enter_context(Daemon(argv, folder)) for argv, folder in zip(programs, folders)]
        clock = stack.enter_context(WriteClock())
        for daemon in daemons:
            daemon.wait_for_beats(2)
        midway_after_beat(daemons)
        keys = [clock.watch(os.path.join(d.folder, "velklog.txt")) for d in daemons]
        begin = time.monotonic()
        samples = [[(d.task_cpu_ns(), d.beats()) for d in daemons]]
        for second in range(1, beats + 1):
            while (remaining := begin + second - time.monotonic()) > 0:
                clock.wait(remaining)
            samples.append([(d.task_cpu_ns(), d.beats()) for d in daemons])
        peaks = [d.status_kib("VmHWM") for d in daemons]
        for daemon in daemons:
            daemon.stop()
        intervals = [[c1 - c0 for (c0, _), (c1, _) in zip(before, after)]
                     for before, after in zip(samples, samples[1:])
                     if all(b1 - b0 == 1 for (_, b0), (_, b1) in zip(before, after))]
        writes = [clock.times[key] for key in keys]
        for daemon, (_, first), (_, last), times in zip(daemons, samples[0], samples[-1], writes):
            if len(times) != last - first:
                raise RuntimeError(f"{daemon.folder}: {last - first} beats but {len(times)} writes timed")
        return intervals, peaks, writes


def steady_state(programs, rounds, beats):
    """CPU per beat, peak RSS and period of each program, and the CPU ratio
    of the first program to the second.

    Beats of one interval meet the same machine state (caches, frequency,
    the file system's journal), so the CPU ratio is taken per interval; the
    median over all intervals is the figure, and each round's own median
    shows how far it moves between rounds. Fresh processes in every round
    land on other CPUs, so no one placement decides the figure. The period
    excess is taken per round, from the first and last heartbeat write.
    """
    intervals, round_ratios = [], []
    peaks, excess, writes = ([[] for _ in programs] for _ in range(3))
    for _ in range(rounds):
        round_intervals, round_peaks, round_writes = steady_round(programs, beats)
        intervals += round_intervals
        round_ratios.append(statistics.median(interval[0] / interval[1] for interval in round_intervals))
        for index in range(len(programs)):
            peaks[index].append(round_peaks[index])
            excess[index].append(period_excess_ms(round_writes[index]))
            writes[index].append(len(round_writes[index]))
    results = []
    for index in range(len(programs)):
        cpu = [interval[index] for interval in intervals]
        results.append({
            "cpu_ns_median": statistics.median(cpu),
            "cpu_ns_mean": statistics.mean(cpu),
            "peak_kib": max(peaks[index]),
            "excess_rounds": excess[index],
            "excess_median": statistics.median(excess[index]),
            "writes": writes[index],
        })
    cpu_ratio = {
        "median": statistics.median(interval[0] / interval[1] for interval in intervals),
        "rounds": round_ratios,
        "intervals": len(intervals),
    }
    return results, cpu_ratio


# --- start-up -----------------------------------------------------------------

def spawn_ns(argv):
    """Wall time from spawn to reaping, with stdout on /dev/null."""
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        begin = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter_ns() - begin
    finally:
        os.close(null)
    if status != 0:
        raise RuntimeError(f"{argv} exited with status {status}")
    return elapsed


def startup_ratio(velkd, floor, pairs):
    """Paired runs of -h, alternating which goes first; median of the ratios."""
    with tempfile.TemporaryDirectory() as folder:
        here = os.getcwd()
        os.chdir(folder)
        try:
            for _ in range(20):  # warm the page cache for both
                spawn_ns([velkd, "-h"])
                spawn_ns([floor, "-h"])
            ratios, own, base = [], [], []
            for i in range(pairs):
                if i % 2:
                    v = spawn_ns([velkd, "-h"])
                    f = spawn_ns([floor, "-h"])
                else:
                    f = spawn_ns([floor, "-h"])
                    v = spawn_ns([velkd, "-h"])
                ratios.append(v / f)
                own.append(v)
                base.append(f)
        finally:
            os.chdir(here)
    return statistics.median(ratios), statistics.median(own), statistics.median(base)


# --- signal to "Shutdown" and to exit --------------------------------------

def shutdown_run(argv):
    """One run stopped by SIGTERM half-way between two beats: the ms from the
    signal to the write that completes the "Shutdown" line (woken by inotify,
    not polling), and the ms from the signal to the process's exit."""
    with tempfile.TemporaryDirectory() as folder, Daemon(argv, folder) as daemon, WriteClock() as clock:
        daemon.wait_for_beats(1)
        midway_after_beat([daemon])
        path = os.path.join(folder, "velklog.txt")
        key = clock.watch(path)
        # Readable once the process has ended; Popen.wait with a timeout
        # would poll, in steps of up to 50 ms.
        exited = os.pidfd_open(daemon.pid)
        try:
            with open(path, "rb") as log:
                log.seek(0, os.SEEK_END)
                seen = b""
                begin = time.monotonic_ns()
                os.kill(daemon.pid, signal.SIGTERM)
                while b"Shutdown\n" not in seen:
                    clock.wait(30)
                    seen += log.read()
                written = clock.times[key][-1]
            if not select.select([exited], [], [], 30)[0]:
                raise RuntimeError(f"{argv} still runs 30 s after SIGTERM")
            ended = time.monotonic_ns()
        finally:
            os.close(exited)
        status = daemon.process.wait()
    if status != 0:
        raise RuntimeError(f"{argv} ended with status {status} after SIGTERM")
    return (written - begin) / 1e6, (ended - begin) / 1e6


def shutdown_pairs(velkd, floor, pairs):
    """Runs of velkd and of the floor in turn, the order alternating from pair
    to pair, so that both meet the same machine state."""
    runs = {velkd: [], floor: []}
    for i in range(pairs):
        for argv in ([velkd], [floor]) if i % 2 else ([floor], [velkd]):
            runs[argv[0]].append(shutdown_run(argv))
    latency = [[run[0] for run in runs[p]] for p in (velkd, floor)]
    exit_ms = [[run[1] for run in runs[p]] for p in (velkd, floor)]
    ratio = statistics.median(v / f for v, f in zip(*latency))
    return latency, exit_ms, ratio


# --- report -----------------------------------------------------------------

def load_average():
    with open("/proc/loadavg") as load:
        return load.read().split()[0]


def machine_lines(load_at_start):
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as meminfo:
        total = int(meminfo.readline().split()[1]) // 1024
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return [
        f"- CPU: {model}, {os.cpu_count()} logical cores",
        f"- Memory: {total} MiB",
        f"- Kernel: {platform.system()} {platform.release()} ({platform.machine()})",
        f"- Compiler: {compiler}",
        f"- Date: {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')}",
        f"- Load: shared with other work; load average {load_at_start} at the start, {load_average()} at the end",
    ]


def verdict(ok):
    return "met" if ok else "**missed**"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=3, help="steady-state rounds, fresh processes each")
    parser.add_argument("--beats", type=int, default=10, help="beats per steady-state round")
    parser.add_argument("--pairs", type=int, default=300, help="paired start-up runs")
    parser.add_argument("--signals", type=int, default=12, help="pairs of runs for the shutdown times")
    parser.add_argument("--zone-rounds", type=int, default=3, help="rounds of instruction counts on each zone path")
    args = parser.parse_args()
    velkd, floor = os.path.abspath(args.velkd), os.path.abspath(args.floor)
    load_at_start = load_average()
    short, long = RUN_LENGTHS

    def say(text):
        print(text, file=sys.stderr, flush=True)

    say("system calls (strace -f -c, two run lengths)")
    sys_v, sys_v_by, sys_v_extra = syscalls_per_beat([velkd], short, long)
    sys_f, sys_f_by, sys_f_extra = syscalls_per_beat([floor], short, long)
    sys_n, sys_n_by, sys_n_extra = notified_syscalls_per_beat([velkd], short, long)

    say("heap (valgrind, two run lengths)")
    heap_v, heap_v_a, heap_v_b, heap_v_extra = valgrind_per_beat([velkd], short, long, "memcheck", HEAP_TOTALS)
    heap_f, heap_f_a, heap_f_b, heap_f_extra = valgrind_per_beat([floor], short, long, "memcheck", HEAP_TOTALS)

    say(f"each zone path: instructions (callgrind, {args.zone_rounds} rounds) and heap (valgrind)")
    zones = zone_figures(velkd, floor, args.zone_rounds)

    say(f"steady state ({args.rounds} rounds of {args.beats} beats, both at once)")
    (steady_v, steady_f), cpu = steady_state([[velkd], [floor]], args.rounds, args.beats)

    say(f"start-up ({args.pairs} pairs of -h)")
    start_ratio, start_v, start_f = startup_ratio(velkd, floor, args.pairs)

    say(f"signal to Shutdown and to exit ({args.signals} pairs of runs)")
    (lat_v, lat_f), (exit_v, exit_f), lat_ratio = shutdown_pairs(velkd, floor, args.signals)

    def ratio(v, f):
        return f"{v / f:.2f}x"

    rss_ratio = steady_v["peak_kib"] / steady_f["peak_kib"]
    excess_v, excess_f = steady_v["excess_median"], steady_f["excess_median"]
    excess_ratio = excess_v / excess_f if excess_f > 0 else float("inf")
    cpu_spread = f"{min(cpu['rounds']):.2f}x-{max(cpu['rounds']):.2f}x"
    # A figure that both programs have is judged by its ratio to the floor's;
    # heap allocations and system calls are counts.
    rows = [
        ("system calls per heartbeat", f"{sys_v:.2f}", f"{sys_f:.2f}", "-", "3", verdict(round(sys_v, 6) == 3)),
        ("system calls per heartbeat, NOTIFY_SOCKET and WATCHDOG_USEC set", f"{sys_n:.2f}", "-", "-",
         "4", verdict(round(sys_n, 6) == 4)),
        ("heap allocations per heartbeat", f"{heap_v:.2f}", f"{heap_f:.2f}", "-", "0", verdict(heap_v == 0)),
        ("CPU per heartbeat (median; ratio's spread over rounds)", f"{steady_v['cpu_ns_median'] / 1000:.1f} µs",
         f"{steady_f['cpu_ns_median'] / 1000:.1f} µs", f"{cpu['median']:.2f}x ({cpu_spread})", "≤ 1.2x",
         verdict(cpu["median"] <= 1.2)),
        *zone_paths.rows(zones),
        ("peak RSS (VmHWM)", f"{steady_v['peak_kib'] / 1024:.2f} MiB", f"{steady_f['peak_kib'] / 1024:.2f} MiB",
         f"{rss_ratio:.2f}x", "≤ 2x", verdict(rss_ratio <= 2)),
        ("start-up of -h (median of paired ratios)", f"{start_v / 1000:.0f} µs", f"{start_f / 1000:.0f} µs",
         f"{start_ratio:.2f}x", "≤ 1.3x", verdict(start_ratio <= 1.3)),
        ("\"Shutdown\" after SIGTERM (median of paired ratios)", f"{statistics.median(lat_v):.3f} ms",
         f"{statistics.median(lat_f):.3f} ms", f"{lat_ratio:.2f}x", "≤ 1.5x", verdict(lat_ratio <= 1.5)),
        ("exit after SIGTERM (median)", f"{statistics.median(exit_v):.1f} ms", f"{statistics.median(exit_f):.1f} ms",
         ratio(statistics.median(exit_v), statistics.median(exit_f)), "-", "-"),
        ("period excess over 1000 ms (median of rounds)", f"{excess_v:.3f} ms", f"{excess_f:.3f} ms",
         f"{excess_ratio:.2f}x", "≤ 1.5x", verdict(excess_ratio <= 1.5)),
    ]

    def by_call(table):
        return ", ".join(f"{name} {count:.2f}" for name, count in sorted(table.items()))

    out = [
        "# Benchmarks: velkd against the floor",
        "",
        "Written by `bench/run`, which builds velkd (Release) and `bench/floor.c`, the least C program",
        "with the same outputs: a timestamp line in velklog.txt and an event-log entry once a second,",
        "\"Start\" and \"Shutdown\", and the same help text. Both are measured in the same run. A figure",
        "that both programs have is judged by its ratio to the floor's; heap allocations and system",
        "calls are judged as counts. So the targets carry over between machines.",
        "",
        "## Machine",
        "",
        *machine_lines(load_at_start),
        "",
        "## Figures",
        "",
        "| figure | velkd | floor | velkd / floor | target | |",
        "|---|---|---|---|---|---|",
        *[f"| {' | '.join(row)} |" for row in rows],
        "",
        "## What the first measurements changed",
        "",
        "- **Start-up of -h was 2.26x the floor** (1.60 ms against 0.70 ms). Two causes: the dynamic",
        "  loader binding libstdc++, libgcc_s and libm, and the zone file read into a 256 KiB buffer",
        "  that was cleared first (57 % of velkd's instructions, by callgrind, once the runtime was",
        "  static). velkd now links the C++ runtime statically (`-static-libstdc++ -static-libgcc`;",
        "  the sanitizer builds keep it shared), so only libc is loaded, and reads the zone file and",
        "  /etc/timezone into a buffer that grows from 4 KiB as the file needs it. The ratio went to",
        "  1.41x with the static runtime alone, and to 1.15x with both.",
        "- Every other figure met its target at the first measurement.",
        "- **A beat on the footer-rule path cost twice one on the table path:** 5,113 user-space",
        "  instructions against 2,567 (UTC 2,332), by callgrind over runs of 2 s and 7 s, 2 rounds,",
        "  on the code before the change (15 cores, shared, load 4.7). Each of a beat's conversions worked",
        "  the rule's changes out again from the calendar. The offsets of the current UTC year are",
        "  now kept, worked out at start-up and again when the clock leaves the year, whichever",
        "  part of the zone gives them, so that every conversion is the same look-up: the table",
        "  above has the figures since. The floor's localtime_r takes 9,044 on that path.",
        "- **The method changed since.** The period was read from the event log's millisecond stamps,",
        "  which showed 0.0 ms where both programs drift by more than a tenth of a millisecond a beat; the",
        "  shutdown runs of one program all came before those of the other; and peak RSS, shutdown",
        "  and period had absolute bounds (3 MiB, 5 ms, 0.5 ms) in place of ratios to the floor.",
        "",
        "## Which figure to trust for what",
        "",
        "- **Instructions a beat** count only what runs in user space, and the same on any machine",
        "  under any load: over the rounds above they moved by "
        + zone_paths.largest_spread(zones) + ", which",
        "  is what start-up and shutdown do differently from run to run, divided by the ten beats",
        "  between the two runs. They are the figure to judge a change in",
        "  velkd's own code by, down to a few instructions, and the one that shows whether a beat",
        "  costs the same on every zone path. They leave out the kernel's share, which is most of",
        "  a beat: the wake-up and two writes.",
        "- **The CPU ratio** is what a beat costs on a real machine, the kernel's share included,",
        "  against the floor on the same machine at the same moment. It moves with the load and",
        "  with where the scheduler puts the processes: its round medians spread over "
        + cpu_spread + " here.",
        "  Trust it for the whole cost, and only for a difference larger than that spread.",
        "",
        "## How each figure is taken",
        "",
        f"- **System calls:** `strace -f -c` over a run of about {short} s and one of about {long} s, each",
        "  stopped by SIGTERM half-way between two beats. The difference in calls, divided by the",
        f"  difference in beats ({sys_v_extra} for velkd, {sys_f_extra} for the floor), cancels start-up and",
        "  shutdown. Per beat, velkd: " + by_call(sys_v_by) + "; floor: " + by_call(sys_f_by) + ".",
        "  The notified count is taken the same way with NOTIFY_SOCKET naming a datagram socket that",
        f"  the bench reads and WATCHDOG_USEC set, as systemd starts the unit ({sys_n_extra} beats more):",
        "  " + by_call(sys_n_by) + ".",
        "- **Heap:** valgrind's `total heap usage` over the same two run lengths. velkd: "
        f"{heap_v_a[0]} allocations in the short run and {heap_v_b[0]} in the long one "
        f"({heap_v_extra} beats more); floor: {heap_f_a[0]} and {heap_f_b[0]}.",
        "- **CPU:** both programs run at once, in "
        f"{args.rounds} rounds of {args.beats} s with fresh processes. The first field of",
        "  `/proc/<pid>/task/*/schedstat` (time on a CPU, in ns, all threads) is read once a second,",
        f"  half-way between beats; {cpu['intervals']} intervals held exactly one beat of each program. The",
        "  ratio is the median of the per-interval ratios, as the beats of one interval meet the same",
        "  machine state, and fresh rounds land on other CPUs. The medians of the single rounds were "
        + ", ".join(f"{r:.2f}x" for r in cpu["rounds"]) + ";",
        "  a change in velkd that moves the ratio by less than their spread cannot be told from noise.",
        f"  Means: velkd {steady_v['cpu_ns_mean'] / 1000:.1f} µs, floor {steady_f['cpu_ns_mean'] / 1000:.1f} µs."
        " Nearly all of it is the kernel's",
        "  (wake-up and two file writes); see the instructions below.",
        "- **Instructions, on each zone path:** `valgrind --tool=callgrind` over the same two run",
        f"  lengths, the growth per beat, in {args.zone_rounds} rounds; the table gives the median and the",
        "  spread over rounds. A beat converts the clock to local time three times, and what that",
        "  costs depends on where the instant lies in the zone file, so each path has a zone of its",
        "  own (bench/zone_paths.py), chosen for velkd through TZDIR and the name that /etc/timezone",
        "  gives, for the floor through TZ=:<file>: UTC is Etc/UTC, without transitions; table is",
        "  Europe/Berlin as installed, whose transitions run to 2037; footer rule is Europe/Berlin",
        "  as `zic -b slim` writes it, whose last transition is in 1996, so that the rule in its",
        "  footer decides. The floor's localtime_r works from the same files. Heap allocations are",
        "  taken on each path the same way, with valgrind's memcheck.",
        "- **Peak RSS:** `VmHWM` of `/proc/<pid>/status` at the end of each round; the highest. The",
        "  target, 2x, is the earlier bound of 3 MiB over the floor's 1.45 MiB on the first machine.",
        f"- **Start-up:** {args.pairs} pairs of `-h` runs, spawned with stdout on /dev/null in a scratch",
        "  folder, the order within a pair alternating. The ratio is taken per pair; the table gives",
        "  its median and the medians of the two times.",
        f"- **Shutdown:** {args.signals} pairs of runs, one of each program, the order within a pair",
        "  alternating. SIGTERM is sent half-way between two beats. The \"Shutdown\" time ends when",
        "  inotify reports the write that completes the line; the ratio is taken per pair. The exit",
        "  time ends when the process can be reaped. velkd's heartbeat finishes the second it is",
        "  sleeping through and writes its line before the process ends, so its exit comes about",
        "  half a period after the signal, where the floor's comes at once; that ratio has no target.",
        "  The \"Shutdown\" target, 1.5x, leaves room for the one event-log entry that velkd writes",
        "  first; the earlier bound of 5 ms was 50 times the floor's time and could not fail.",
        "  \"Shutdown\", velkd (ms): "
        + ", ".join(f"{x:.3f}" for x in lat_v) + "; floor: " + ", ".join(f"{x:.3f}" for x in lat_f) + ".",
        "  Exit, velkd (ms): " + ", ".join(f"{x:.1f}" for x in exit_v) + "; floor: "
        + ", ".join(f"{x:.1f}" for x in exit_f) + ".",
        "- **Period:** in each steady-state round, inotify times every write of a heartbeat line to",
        "  velklog.txt on the monotonic clock (ns); the excess is (last - first) / (n - 1) - 1000 ms over",
        "  the round's n writes (" + ", ".join(str(n) for n in steady_v["writes"]) + " for velkd). By round, velkd (ms): "
        + ", ".join(f"{x:.3f}" for x in steady_v["excess_rounds"]) + "; floor: "
        + ", ".join(f"{x:.3f}" for x in steady_f["excess_rounds"]) + ". The target, 1.5x, keeps",
        "  velkd's drift within half again the floor's, whose sleep is the same kind (a relative wait",
        "  of one second after each beat's work).",
        "",
    ]
    with open(args.out, "w") as report:
        report.write("\n".join(out))
    print("\n".join(out[out.index("## Figures"):out.index("## How each figure is taken")]))
    return 0 if all(row[5] != "**missed**" for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
