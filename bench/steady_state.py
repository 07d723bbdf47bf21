"""CPU per beat, peak RSS, proportional memory (Pss), peak address space and
period of programs running side by side."""

import concurrent.futures
import contextlib
import os
import random
import statistics
import tempfile
import time

from daemon import Daemon
from write_clock import WriteClock, period_excess_ms


def steady_round(programs, beats):
    """One round with every program running at once, in folders of their own,
    their beats spread evenly over the second.

    A beat that comes just after another program's finds the kernel's code
    and data of the same system calls in the caches, and costs less: started
    together, the program started second came out cheaper. So each program
    starts once the one before it has beaten and its share of the second has
    passed. CPU time is sampled once a second, half-way between two
    programs' beats, so each interval holds exactly one beat of every
    program; between samples the round waits on inotify and times each
    heartbeat write. Returns the per-interval CPU ns of each program (only
    intervals in which every program beat once), the peak RSS, Pss and peak
    address space of each, and the heartbeat write times of each.
    """
    share = 1.0 / len(programs)
    with contextlib.ExitStack() as stack:
        folders = [stack.enter_context(tempfile.TemporaryDirectory()) for _ in programs]
        daemons = []
        for argv, folder in zip(programs, folders):
            if daemons:
                daemons[-1].wait_for_beats(daemons[-1].beats() + 1)
                # Not waiting for an event: this places the next program's
                # beats in the second.
                time.sleep(share)
            daemons.append(stack.enter_context(Daemon(argv, folder)))
        clock = stack.enter_context(WriteClock())
        for daemon in daemons:
            daemon.wait_for_beats(2)
        daemons[-1].wait_for_beats(daemons[-1].beats() + 1)
        time.sleep(share / 2)
        keys = [clock.watch(os.path.join(d.folder, "velklog.txt")) for d in daemons]
        begin = time.monotonic()
        samples = [[(d.task_cpu_ns(), d.beats()) for d in daemons]]
        for second in range(1, beats + 1):
            while (remaining := begin + second - time.monotonic()) > 0:
                clock.wait(remaining)
            samples.append([(d.task_cpu_ns(), d.beats()) for d in daemons])
        peaks = [(d.status_kib("VmHWM"), d.status_kib("VmPeak"), d.smaps_kib("Pss")) for d in daemons]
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


def ordered_round(programs, beats, number, delay):
    """Round `number`, begun `delay` s from now, the programs started in their
    order in an even round and in the reverse order in an odd one; its
    figures in the order of `programs`."""
    time.sleep(delay)
    order = list(range(len(programs)))
    if number % 2:
        order.reverse()
    ran = steady_round([programs[index] for index in order], beats)
    # Back into the order of `programs`: position i of a round's lists
    # belongs to programs[order[i]].
    back = [order.index(index) for index in range(len(programs))]
    return ([[interval[i] for i in back] for interval in ran[0]], [ran[1][i] for i in back],
            [ran[2][i] for i in back])


def steady_state(programs, rounds, beats, tick=lambda: None, at_once=1):
    """CPU per beat (over all rounds and each round's own), peak RSS, Pss,
    peak address space and period of each program, and the ratios of the
    first program to the second: CPU (each round's, their median, and the
    median over all intervals), period excess and peak RSS (each round's).

    Beats of one interval meet the same machine state (caches, frequency,
    the file system's journal), so the CPU ratio is taken per interval, and
    each round's median of them is the round's ratio. Fresh processes in
    every round land on other CPUs and meet other neighbours, which moves a
    round's ratio far more than the intervals within it move, so the rounds
    are the samples the figures are judged on. The program started first in
    a round came out slower, so the order alternates from round to round; an
    even number of rounds gives each order as often. `at_once` rounds run at
    the same time, each begun at a random moment of the second: each program
    takes well under a millisecond of CPU a second, so they do not disturb
    one another. The period excess is taken
    per round, from the first and last heartbeat write. Calls tick() after
    each round.
    """
    intervals, round_ratios, excess_ratios, rss_ratios = [], [], [], []
    peaks, excess, writes, round_cpu = ([[] for _ in programs] for _ in range(4))
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        # Each round begins at a moment of its own in the second: a round's
        # ratio moves with where its programs' beats fall among the other
        # work of the machine, so rounds that run together at nearby moments
        # would move together, and the rounds would not be samples of their
        # own.
        runs = [pool.submit(ordered_round, programs, beats, number, random.uniform(0, 1))
                for number in range(rounds)]
        for run in runs:
            run.add_done_callback(lambda _: tick())
        ran = [run.result() for run in runs]
    for round_intervals, round_peaks, round_writes in ran:
        intervals += round_intervals
        round_ratios.append(statistics.median(interval[0] / interval[1] for interval in round_intervals))
        for index in range(len(programs)):
            peaks[index].append(round_peaks[index])
            excess[index].append(period_excess_ms(round_writes[index]))
            writes[index].append(len(round_writes[index]))
            round_cpu[index].append(statistics.median(interval[index] for interval in round_intervals))
        excess_ratios.append(excess[0][-1] / excess[1][-1])
        rss_ratios.append(round_peaks[0][0] / round_peaks[1][0])
    results = []
    for index in range(len(programs)):
        cpu = [interval[index] for interval in intervals]
        results.append({
            "cpu_ns_median": statistics.median(cpu),
            "cpu_ns_mean": statistics.mean(cpu),
            "cpu_ns_rounds": round_cpu[index],
            "peak_kib": max(peak for peak, _, _ in peaks[index]),
            "pss_kib": max(pss for _, _, pss in peaks[index]),
            "address_space_kib": max(space for _, space, _ in peaks[index]),
            "excess_rounds": excess[index],
            "excess_median": statistics.median(excess[index]),
            "writes": writes[index],
        })
    ratios = {
        "cpu": {"median": statistics.median(round_ratios), "rounds": round_ratios,
                "pooled": statistics.median(interval[0] / interval[1] for interval in intervals),
                "intervals": len(intervals)},
        "excess_rounds": excess_ratios,
        "rss_rounds": rss_ratios,
    }
    return results, ratios
