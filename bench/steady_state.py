"""CPU per beat, peak RSS, peak address space and period of programs running
side by side."""

import contextlib
import os
import statistics
import tempfile
import time

from daemon import Daemon, midway_after_beat
from write_clock import WriteClock, period_excess_ms


def steady_round(programs, beats):
    """One round with every program running at once, in folders of their own.

    CPU time is sampled once a second, half-way between beats, so each
    interval holds exactly one beat of every program; between samples the
    round waits on inotify and times each heartbeat write. Returns the per-
    interval CPU ns of each program (only intervals in which every program
    beat once), the peak RSS and peak address space of each, and the
    heartbeat write times of each.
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
        peaks = [(d.status_kib("VmHWM"), d.status_kib("VmPeak")) for d in daemons]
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


def steady_state(programs, rounds, beats, tick=lambda: None):
    """CPU per beat (over all rounds and each round's own), peak RSS, peak
    address space and period of each program, and the CPU ratio of the first
    program to the second.

    Beats of one interval meet the same machine state (caches, frequency,
    the file system's journal), so the CPU ratio is taken per interval; the
    median over all intervals is the figure, and each round's own median
    shows how far it moves between rounds. Fresh processes in every round
    land on other CPUs, so no one placement decides the figure. The program
    started first in a round came out slower, so the order alternates from
    round to round; an even number of rounds gives each order as often. The
    period excess is taken per round, from the first and last heartbeat
    write. Calls tick() after each round.
    """
    intervals, round_ratios = [], []
    peaks, excess, writes, round_cpu = ([[] for _ in programs] for _ in range(4))
    for number in range(rounds):
        order = list(range(len(programs)))
        if number % 2:
            order.reverse()
        ran = steady_round([programs[index] for index in order], beats)
        # Back into the order of `programs`: position i of a round's lists
        # belongs to programs[order[i]].
        back = [order.index(index) for index in range(len(programs))]
        round_intervals, round_peaks, round_writes = (
            [[interval[i] for i in back] for interval in ran[0]], [ran[1][i] for i in back], [ran[2][i] for i in back])
        intervals += round_intervals
        round_ratios.append(statistics.median(interval[0] / interval[1] for interval in round_intervals))
        for index in range(len(programs)):
            peaks[index].append(round_peaks[index])
            excess[index].append(period_excess_ms(round_writes[index]))
            writes[index].append(len(round_writes[index]))
            round_cpu[index].append(statistics.median(interval[index] for interval in round_intervals))
        tick()
    results = []
    for index in range(len(programs)):
        cpu = [interval[index] for interval in intervals]
        results.append({
            "cpu_ns_median": statistics.median(cpu),
            "cpu_ns_mean": statistics.mean(cpu),
            "cpu_ns_rounds": round_cpu[index],
            "peak_kib": max(peak for peak, _ in peaks[index]),
            "address_space_kib": max(space for _, space in peaks[index]),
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
