#!/usr/bin/python3
"""Measures velkd against the floor program side by side and writes a report.

Every figure is taken for both programs in the same run, on the same machine,
and each target is a ratio or a count, so the report does not depend on how
fast this machine happens to be. The counts (system calls, heap allocations,
instructions) do not depend on the load, so they are all taken at once
first; the times come after them, one measurement at a time. Usage:

    measure.py --velkd PATH --floor PATH [--lean PATH] --out build-bench/benchmarks.md [--figures PATH]

At the end, standard error gets one line: how many targets were met, each
one missed by name, and where the report is. The exit status is 1 only when
a target was missed beyond the spread that the run measured for it.

The figures are plain data: --figures saves them as JSON, from which
report.py renders the report again without measuring. The measurements live
beside this file: counts.py (system calls, heap, instructions), zone_paths.py
(each path through the zone), steady_state.py (CPU, memory, period) and
start_stop.py (start-up and shutdown); report.py writes the report. While
it measures, progress.py says on standard error how far it is, and load.py
reads the machine's load, which the report gives beside the figures.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import platform
import subprocess
import sys

import counts
import report
import start_stop
import steady_state
import zone_paths
from load import LoadSampler
from progress import Progress


def first_line(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=True).stdout.splitlines()[0]


def machine():
    """What the report says of the machine: CPU and the features by which the
    C library picks its routines, memory, kernel, C library, valgrind,
    compiler and the date."""
    model, flags = "unknown", set()
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name") and model == "unknown":
                model = line.split(":", 1)[1].strip()
            elif line.startswith("flags") and not flags:
                flags = set(line.split(":", 1)[1].split())
    with open("/proc/meminfo") as meminfo:
        total = int(meminfo.readline().split()[1]) // 1024
    return {
        "cpu": model, "cores": os.cpu_count(), "memory_mib": total,
        "cpu_features": ", ".join(f for f in ("sse4_2", "avx", "avx2", "avx512f", "avx512vl", "erms", "fsrm")
                                  if f in flags) or "none of SSE4.2, AVX, AVX2, AVX-512, ERMS, FSRM",
        "kernel": f"{platform.system()} {platform.release()} ({platform.machine()})",
        "libc": first_line(["ldd", "--version"]), "valgrind": first_line(["valgrind", "--version"]),
        "compiler": first_line(["c++", "--version"]),
        "tunables": os.environ.get("GLIBC_TUNABLES", ""),
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
    }


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--lean", help="the lean C reference (bench/lean.c) built, measured on each zone path")
    parser.add_argument("--out", required=True)
    parser.add_argument("--figures", help="where to save the figures, as JSON, for report.py")
    parser.add_argument("--linked", help="how velkd was built and linked, in words, for the report")
    parser.add_argument("--rounds", type=int, default=144,
                        help="steady-state rounds, fresh processes each, the order of the start alternating")
    parser.add_argument("--beats", type=int, default=6, help="beats per steady-state round")
    parser.add_argument("--rounds-at-once", type=int, default=24, help="steady-state rounds run at the same time")
    parser.add_argument("--pairs", type=int, default=300, help="paired start-up runs")
    parser.add_argument("--signals", type=int, default=40, help="pairs of runs for the shutdown times")
    parser.add_argument("--signals-at-once", type=int, default=4, help="pairs of shutdown runs at the same time")
    parser.add_argument("--zone-rounds", type=int, default=2, help="rounds of instruction counts on each zone path")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(),
                        help="counts (strace, valgrind) taken at once; each runs two processes")
    parser.add_argument("--estimate", action="store_true",
                        help="print only how many seconds the measurements will take, about")
    return parser.parse_args()


# What the second family of the C library's routines is: glibc picks string
# and memory routines by what the CPU offers (AVX2, AVX-512, ERMS, ...), and
# these tunables take those away, so that the counts are also taken with
# the routines of a CPU without them.
FORCED_HWCAPS = "glibc.cpu.hwcaps=-AVX2,-AVX512F,-AVX512VL,-AVX_Fast_Unaligned_Load,-ERMS"


def families():
    """The families of the C library's routines that counts are taken in:
    the machine's own (with whatever GLIBC_TUNABLES the run was given), and
    the one that FORCED_HWCAPS leaves; name to what its runs add to the
    environment."""
    given = os.environ.get("GLIBC_TUNABLES")
    return {"machine": {}, "forced": {"GLIBC_TUNABLES": f"{given}:{FORCED_HWCAPS}" if given else FORCED_HWCAPS}}


# About how long each part takes, in seconds, for the estimate of the whole
# run: a count is the long run's length and valgrind's start-up.
COUNT_S = counts.RUN_LENGTHS[1] + 6
STEADY_ROUND_S = 5  # a round's start, its first two beats and its stop, beside its beats
SHUTDOWN_RUN_S = 2.5
STARTUP_PAIR_S = 0.01


def counts_submitted(args):
    """How many counts the first stage takes."""
    family_count = len(families())
    return 5 + zone_paths.runs(args.zone_rounds, bool(args.lean), family_count) + 2 * family_count


def estimates(args):
    """About how long each stage takes, in seconds, in the order of stages()."""
    waves = -(-counts_submitted(args) // max(1, args.jobs))
    batches = -(-args.rounds // max(1, args.rounds_at_once))
    return [waves * COUNT_S, batches * (args.beats + STEADY_ROUND_S),
            (args.pairs + 20) * STARTUP_PAIR_S,
            -(-args.signals // max(1, args.signals_at_once)) * 2 * SHUTDOWN_RUN_S]


def measure(velkd, floor, args):
    """Every figure of the report, as plain data, with the load while each
    stage measured; what it is measuring, on standard error."""
    with LoadSampler() as sampler:
        progress = Progress(estimates(args))

        def stage(name, title, units, at_once=1):
            sampler.stage(name)
            progress.stage(title, units, at_once)

        figures = stages(velkd, floor, args, stage, progress.tick)
    progress.finish()
    settings = {"run_lengths": list(counts.RUN_LENGTHS), "rounds": args.rounds, "beats": args.beats,
                "rounds_at_once": args.rounds_at_once, "signals_at_once": args.signals_at_once,
                "pairs": args.pairs, "signals": args.signals, "zone_rounds": args.zone_rounds, "jobs": args.jobs,
                "families": families(), "elapsed_s": round(progress.elapsed())}
    return {"machine": machine(), "linked": args.linked or "", "settings": settings, "load": sampler.figures(),
            **figures}


def counted(velkd, floor, args, submit):
    """Submits every count of the run (system calls, heap allocations,
    instructions on each zone path and what the notifier adds, in each
    family of the C library's routines); returns the function that waits for
    them and returns their figures."""
    calls = {name: submit(lambda a=argv, c=count: c([a])) for name, argv, count in (
        ("velkd", velkd, counts.syscalls), ("floor", floor, counts.syscalls),
        ("notified", velkd, counts.notified_syscalls))}
    heap = {name: submit(lambda a=argv: counts.heap([a])) for name, argv in (("velkd", velkd), ("floor", floor))}
    zones = zone_paths.measure(velkd, floor, args.zone_rounds, submit, args.lean, families())
    # What NOTIFY_SOCKET and WATCHDOG_USEC add: instructions a beat with and
    # without them, in the machine's own zone both times.
    notifier = {family: {
        "plain": submit(lambda e=dict(os.environ, **extra): counts.instructions([velkd], e)),
        "notified": submit(lambda x=extra: counts.notified(
            lambda argv, env: counts.instructions(argv, dict(env, **x)), [velkd]))}
        for family, extra in families().items()}

    def collect():
        instructions, zone_heap, routines = zones()
        return {"syscalls": {name: future.result() for name, future in calls.items()},
                "heap": {name: future.result() for name, future in heap.items()},
                "instructions": instructions, "zone_heap": zone_heap, "routines": routines,
                "notifier": {family: {name: future.result() for name, future in by_name.items()}
                             for family, by_name in notifier.items()}}

    return collect


def stages(velkd, floor, args, stage, tick):
    """The figures of each stage, under the stage's name, which its load readings share."""
    stage("counts", f"system calls (strace), heap allocations (valgrind) and instructions a beat on each zone path "
          f"(callgrind, {args.zone_rounds} rounds, two families of the C library's routines), {args.jobs} at once",
          counts_submitted(args), args.jobs)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        def submit(function):
            future = pool.submit(function)
            future.add_done_callback(lambda _: tick())
            return future

        figures = counted(velkd, floor, args, submit)()
    stage("steady", f"CPU, memory and period in the steady state ({args.rounds} rounds of {args.beats} beats, "
          f"both programs at once, {args.rounds_at_once} rounds at a time)", args.rounds, args.rounds_at_once)
    (steady_v, steady_f), ratios = steady_state.steady_state([[velkd], [floor]], args.rounds, args.beats, tick,
                                                             args.rounds_at_once)
    stage("startup", f"start-up of -h ({args.pairs} pairs of runs)", args.pairs)
    startup = start_stop.startup(velkd, floor, args.pairs, tick)
    stage("shutdown", f"signal to \"Shutdown\" and to exit ({args.signals} pairs of runs, "
          f"{args.signals_at_once} at a time)", args.signals, args.signals_at_once)
    shutdown = start_stop.shutdown(velkd, floor, args.signals, tick, args.signals_at_once)
    return {**figures, "steady": {"velkd": steady_v, "floor": steady_f, **ratios}, "startup": startup,
            "shutdown": shutdown}


def main():
    args = options()
    if args.estimate:
        print(round(sum(estimates(args))))
        return 0
    if args.lean:
        args.lean = os.path.abspath(args.lean)
    figures = measure(os.path.abspath(args.velkd), os.path.abspath(args.floor), args)
    if args.figures:
        with open(args.figures, "w") as saved:
            json.dump(figures, saved, indent=1)
    text, verdicts = report.write(figures, args.out)
    print(report.summary(text))
    print(report.outcome(verdicts, args.out), file=sys.stderr)
    return 1 if report.missed(verdicts) else 0


if __name__ == "__main__":
    sys.exit(main())
