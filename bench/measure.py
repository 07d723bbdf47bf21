#!/usr/bin/python3
"""Measures velkd against the floor program side by side and writes a report.

Every figure is taken for both programs in the same run, on the same machine,
and each target is a ratio or a count, so the report does not depend on how
fast this machine happens to be. Usage:

    measure.py --velkd PATH --floor PATH [--lean PATH] --out build-bench/benchmarks.md [--figures PATH]

The figures are plain data: --figures saves them as JSON, from which
report.py renders the report again without measuring. The measurements live
beside this file: counts.py (system calls, heap, instructions), zone_paths.py
(each path through the zone), steady_state.py (CPU, memory, period) and
start_stop.py (start-up and shutdown); report.py writes the report. While
it measures, progress.py says on standard error how far it is, and load.py
reads the machine's load, which the report gives beside the figures.
"""

import argparse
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


def machine():
    """What the report says of the machine: CPU, memory, kernel, compiler
    and the date."""
    model = "unknown"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as meminfo:
        total = int(meminfo.readline().split()[1]) // 1024
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return {
        "cpu": model, "cores": os.cpu_count(), "memory_mib": total,
        "kernel": f"{platform.system()} {platform.release()} ({platform.machine()})", "compiler": compiler,
        "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"),
    }


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--lean", help="the lean C reference (bench/lean.c) built, measured on each zone path")
    parser.add_argument("--out", required=True)
    parser.add_argument("--figures", help="where to save the figures, as JSON, for report.py")
    parser.add_argument("--rounds", type=int, default=4,
                        help="steady-state rounds, fresh processes each, the order of the start alternating")
    parser.add_argument("--beats", type=int, default=10, help="beats per steady-state round")
    parser.add_argument("--pairs", type=int, default=300, help="paired start-up runs")
    parser.add_argument("--signals", type=int, default=12, help="pairs of runs for the shutdown times")
    parser.add_argument("--zone-rounds", type=int, default=3, help="rounds of instruction counts on each zone path")
    return parser.parse_args()


STAGES = 6  # the stage() calls of stages()


def measure(velkd, floor, args):
    """Every figure of the report, as plain data, with the load while each
    stage measured; what it is measuring, on standard error."""
    with LoadSampler() as sampler:
        progress = Progress(STAGES)

        def stage(name, title, units):
            sampler.stage(name)
            progress.stage(title, units)

        figures = stages(velkd, floor, args, stage, progress.tick)
    progress.finish()
    settings = {"run_lengths": list(counts.RUN_LENGTHS), "rounds": args.rounds, "beats": args.beats,
                "pairs": args.pairs, "signals": args.signals, "zone_rounds": args.zone_rounds}
    return {"machine": machine(), "settings": settings, "load": sampler.figures(), **figures}


def stages(velkd, floor, args, stage, tick):
    """The figures of each stage, under the stage's name, which its load readings share."""
    stage("syscalls", "system calls a beat (strace -f -c, two run lengths): velkd, the floor, velkd notified", 3)
    calls = {}
    for name, argv, count in (("velkd", velkd, counts.syscalls), ("floor", floor, counts.syscalls),
                              ("notified", velkd, counts.notified_syscalls)):
        calls[name] = count([argv])
        tick()
    stage("heap", "heap allocations a beat (valgrind, two run lengths): velkd, the floor", 2)
    heap = {}
    for name, argv in (("velkd", velkd), ("floor", floor)):
        heap[name] = counts.heap([argv])
        tick()
    stage("zones", f"instructions a beat on each zone path (callgrind, {args.zone_rounds} rounds) and heap "
          "(valgrind), and what the notifier adds", zone_paths.runs(args.zone_rounds, args.lean) + 2)
    zones = zone_paths.measure(velkd, floor, args.zone_rounds, tick, args.lean)
    # What NOTIFY_SOCKET and WATCHDOG_USEC add: instructions a beat with and
    # without them, in the machine's own zone both times.
    notifier = {}
    for name, argv, count in (("plain", velkd, counts.instructions),
                              ("notified", velkd, lambda a: counts.notified(counts.instructions, a))):
        notifier[name] = count([argv])
        tick()
    stage("steady", f"CPU, memory and period in the steady state ({args.rounds} rounds of {args.beats} beats, "
          "both at once)", args.rounds)
    (steady_v, steady_f), cpu = steady_state.steady_state([[velkd], [floor]], args.rounds, args.beats, tick)
    stage("startup", f"start-up of -h ({args.pairs} pairs of runs)", args.pairs)
    startup = start_stop.startup(velkd, floor, args.pairs, tick)
    stage("shutdown", f"signal to \"Shutdown\" and to exit ({args.signals} pairs of runs)", args.signals)
    shutdown = start_stop.shutdown(velkd, floor, args.signals, tick)
    return {"syscalls": calls, "heap": heap, "zones": zones, "notifier": notifier,
            "steady": {"velkd": steady_v, "floor": steady_f, "cpu": cpu}, "startup": startup, "shutdown": shutdown}


def main():
    args = options()
    if args.lean:
        args.lean = os.path.abspath(args.lean)
    figures = measure(os.path.abspath(args.velkd), os.path.abspath(args.floor), args)
    if args.figures:
        with open(args.figures, "w") as saved:
            json.dump(figures, saved, indent=1)
    text, met = report.write(figures, args.out)
    print(report.summary(text))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
