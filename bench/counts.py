"""Counts a heartbeat costs: system calls (strace) and heap allocations or
user-space instructions (valgrind).

Each count is taken over two runs of different lengths, each stopped by
SIGTERM half-way between two beats; the difference in the count, divided by
the difference in beats, cancels start-up and shutdown. The two runs go at
once: what they count does not depend on the time each beat takes, so they
do not disturb each other, nor do other counts running beside them.
"""

import concurrent.futures
import contextlib
import os
import re
import socket
import tempfile
import threading

from daemon import run_for

RUN_LENGTHS = (3, 13)  # seconds past the first beat, short and long
INSTRUCTIONS = r"Collected : (\d+)"
HEAP_TOTALS = r"total heap usage: ([\d,]+) allocs, ([\d,]+) frees, ([\d,]+) bytes"
# The C library's string and memory routines of one CPU family each, by the
# suffix of their names (__memmove_avx_unaligned_erms, __strlen_sse2, ...).
ROUTINE = re.compile(r"^fn=(?:\(\d+\) )?(__\w+_(?:sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512\w*|erms)\w*)$")


def both_lengths(run, *args):
    """run(seconds, *args) for the short and the long run length, at once:
    (short's result, long's result)."""
    short, long = RUN_LENGTHS
    with concurrent.futures.ThreadPoolExecutor(1) as other:
        first = other.submit(run, short, *args)
        second = run(long, *args)
        return first.result(), second


# --- system calls -----------------------------------------------------------

def strace_counts(seconds, argv, env=None):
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


def syscalls(argv, env=None):
    """System calls a beat, in all and by call, and the beats between the runs."""
    (calls_short, beats_short), (calls_long, beats_long) = both_lengths(strace_counts, argv, env)
    extra = beats_long - beats_short
    names = sorted(set(calls_short) | set(calls_long))
    delta = {n: calls_long.get(n, 0) - calls_short.get(n, 0) for n in names}
    return {"per_beat": sum(delta.values()) / extra, "by_call": {n: d / extra for n, d in delta.items() if d},
            "extra_beats": extra}


def notified_syscalls(argv):
    """The same count as systemd starts velkd: NOTIFY_SOCKET names a datagram
    socket that a thread here keeps reading, and WATCHDOG_USEC asks for pings."""
    return notified(syscalls, argv)


def notified(count, argv):
    """count(argv, env) with the environment of a run that systemd starts and
    watches, the manager's socket read by a thread here all along."""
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
            return count(argv, env)
        finally:
            done.set()
            reader.join()


# --- heap allocations and instructions (valgrind) --------------------------

def valgrind_run(seconds, argv, tool, pattern, env=None, routines=None):
    """One run under a valgrind tool: the numbers its report matches, and the
    beats. Given a set as `routines`, adds to it the C library's routines of a
    CPU family that the run went through (callgrind only)."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "valgrind.txt")
        profile = os.path.join(folder, "callgrind.out")
        extra = [f"--callgrind-out-file={profile}"] if tool == "callgrind" else []
        beats = run_for(["valgrind", f"--tool={tool}", f"--log-file={report}", *extra, *argv], folder, seconds,
                        start_timeout=120, env=env)
        with open(report) as log:
            text = log.read()
        match = re.search(pattern, text)
        if not match:
            raise RuntimeError(f"valgrind --tool={tool} printed no summary:\n" + text)
        if routines is not None:
            with open(profile) as names:
                routines.update(m.group(1) for m in map(ROUTINE.match, names) if m)
        return [int(g.replace(",", "")) for g in match.groups()], beats


def valgrind_per_beat(argv, tool, pattern, env=None, routines=None):
    """The first number's growth per beat between the two run lengths, the
    numbers of both runs, and the beats between them."""
    (a, beats_a), (b, beats_b) = both_lengths(valgrind_run, argv, tool, pattern, env, routines)
    return (b[0] - a[0]) / (beats_b - beats_a), a, b, beats_b - beats_a


def heap(argv, env=None):
    """Heap allocations a beat, the allocations of both runs, and the beats between them."""
    per_beat, short, long, extra = valgrind_per_beat(argv, "memcheck", HEAP_TOTALS, env)
    return {"per_beat": per_beat, "short": short[0], "long": long[0], "extra_beats": extra}


def instructions(argv, env=None, routines=None):
    """User-space instructions a beat; given a set as `routines`, the C
    library's routines of a CPU family that the runs went through are added
    to it."""
    return valgrind_per_beat(argv, "callgrind", INSTRUCTIONS, env, routines)[0]
