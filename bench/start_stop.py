"""How fast a program starts (-h, spawn to reaping) and how fast it answers
SIGTERM (to the "Shutdown" line, and to its exit), in pairs of runs of velkd
and the floor whose order alternates, so that both meet the same machine
state."""

import concurrent.futures
import os
import select
import signal
import statistics
import tempfile
import time

from daemon import Daemon, midway_after_beat
from write_clock import WriteClock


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


def startup(velkd, floor, pairs, tick=lambda: None):
    """Paired runs of -h, alternating which goes first: the ratios, their
    median and the medians of the two times (ns). Calls tick() after each
    pair."""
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
                tick()
        finally:
            os.chdir(here)
    return {"ratio": statistics.median(ratios), "ratios": ratios, "velkd_ns": statistics.median(own),
            "floor_ns": statistics.median(base)}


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


def shutdown(velkd, floor, pairs, tick=lambda: None, at_once=1):
    """Runs of velkd and of the floor in turn, the order alternating from pair
    to pair: the ms to "Shutdown" and to exit of every run of each, and the
    paired ratios of the times to "Shutdown" with their median. `at_once`
    pairs run at the same time, begun a share of a second apart, so that
    their signals come at other moments: the work timed is a few tenths of
    a millisecond. Calls tick() after each pair."""

    def pair(number):
        time.sleep((number % at_once) / at_once)
        order = (velkd, floor) if number % 2 else (floor, velkd)
        ran = {program: shutdown_run([program]) for program in order}
        return ran[velkd], ran[floor]

    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        futures = [pool.submit(pair, number) for number in range(pairs)]
        for future in futures:
            future.add_done_callback(lambda _: tick())
        runs = [future.result() for future in futures]
    latency = {name: [run[index][0] for run in runs] for index, name in enumerate(("velkd", "floor"))}
    exit_ms = {name: [run[index][1] for run in runs] for index, name in enumerate(("velkd", "floor"))}
    ratios = [v / f for v, f in zip(latency["velkd"], latency["floor"])]
    return {"latency_ms": latency, "exit_ms": exit_ms, "ratio": statistics.median(ratios), "ratios": ratios}
