#!/usr/bin/python3
"""Turns the figures of a bench run into the report (build-bench/benchmarks.md,
or docs/benchmarks.md when bench/run publishes it).

The prose is bench/benchmarks.md.in, a string.Template; this module works out
only what goes into its fields: the table's rows with their verdicts, and
the figures as the text shows them. measure.py calls write() at the end of a
run and saves the figures beside the build; run alone,

    report.py --figures build-bench/figures.json --out build-bench/benchmarks.md

renders the report again from saved figures, without measuring.
"""

import argparse
import json
import math
import pathlib
import statistics
import string
import sys

import picture

TEMPLATE = pathlib.Path(__file__).resolve().parent / "benchmarks.md.in"
# Instructions a beat on every zone path, in every family of the C
# library's routines: an absolute count, with room for what another CPU's
# routines add.
MAX_INSTRUCTIONS = 1000
# Instructions a beat on UTC against the lean C reference's, which calls the
# same C library routines and so moves with them.
MAX_LEAN_RATIO = 2
# Every zone path within this share of the table path's instructions.
ZONE_TOLERANCE = 0.10
# Instructions a beat that NOTIFY_SOCKET and WATCHDOG_USEC may add.
MAX_NOTIFIER = 150
# Ratios to the floor's figures, measured side by side.
MAX_CPU_RATIO = 1.05
MAX_RSS_RATIO = 2
MAX_STARTUP_RATIO = 1.3
# The shutdown runs on a thread of its own, so that a handler that hangs
# cannot hold the process past its bound: one hand-over more than the
# floor, which writes its line on the thread that takes the signal.
MAX_SHUTDOWN_RATIO = 2.5
MAX_EXCESS_RATIO = 1.5

MET, MISSED, UNDECIDED = "met", "**missed**", "not shown: the spread crosses the target"


def median_interval(values, confidence=0.95):
    """The interval that holds the median of the distribution the values
    come from with at least `confidence`, from their order alone: the k-th
    smallest and the k-th largest value, k the largest rank that a fair
    coin's count of heads stays below with (1 - confidence) / 2. With too
    few values for that, their whole range."""
    ordered = sorted(values)
    n = len(ordered)
    tail, k = 0.0, 0
    while k < n // 2 and tail + math.comb(n, k) / 2 ** n <= (1 - confidence) / 2:
        tail += math.comb(n, k) / 2 ** n
        k += 1
    k = max(k, 1)
    return ordered[k - 1], ordered[n - k]


class Target:
    """What a figure is held to: at most a bound (kind "<="), exactly a count
    ("="), or within plus or minus a share ("+-")."""

    def __init__(self, kind, bound, text):
        self.kind, self.bound, self.text = kind, bound, text

    def verdict(self, low, high):
        """met when the whole spread meets the target, missed when none of it
        does, and not shown when the spread crosses it."""
        if self.kind == "=":
            inside, outside = low == high == self.bound, not low <= self.bound <= high
        elif self.kind == "<=":
            inside, outside = high <= self.bound, low > self.bound
        else:
            inside = max(abs(low), abs(high)) <= self.bound
            outside = low > self.bound or high < -self.bound
        return MET if inside else MISSED if outside else UNDECIDED


def at_most(bound, text):
    return Target("<=", bound, f"≤ {text}")


def count(value):
    return f"{value:,.0f}"


def times(value):
    return f"{value:.2f}x"


def share(value):
    return f"{value:+.1%}"


def judged(value, spread, shown):
    """The judged figure with its spread, as the table shows them; a figure
    of one measurement has no spread (None)."""
    if spread is None:
        return shown(value)
    low, high = spread
    if shown(low) == shown(high):
        return f"{shown(value)} (the same in every round)"
    return f"{shown(value)} ({shown(low)} to {shown(high)})"


def row(name, figure, velkd, floor, lean, value, spread, shown, target, load):
    """A row of the table: figure, velkd, floor, lean C reference, the judged
    figure with its spread, target, verdict and load; `name` is what the
    summary line calls it. A row without a target has the verdict "-"; a
    figure of one measurement has no spread (None), and is judged alone."""
    low, high = spread if spread is not None else (value, value)
    verdict = target.verdict(round(low, 6), round(high, 6)) if target else "-"
    return {"name": name, "cells": (figure, velkd, floor, lean, judged(value, spread, shown),
                                     target.text if target else "-", verdict, load)}


def pooled(instructions, path, program):
    """A program's instructions a beat on a path, every round of every family."""
    return [n for family in instructions.values() for n in family[path][program]]


def paired(instructions, path, other_path, program, other, combine):
    """combine(a, b) of two series measured in the same rounds of each family."""
    return [combine(a, b) for family in instructions.values()
            for a, b in zip(family[path][program], family[other_path][other])]


def zone_rows(figures, load):
    """The rows of the zone paths (bench/zone_paths.py): velkd's instructions
    a beat on each path, held to MAX_INSTRUCTIONS; on UTC against the lean C
    reference's; on each other path against the table path's; heap
    allocations a beat on each path. The spread of an instruction figure is
    over every round in every family of the C library's routines."""
    instructions, heap = figures["instructions"], figures["zone_heap"]
    machine = instructions["machine"]
    out = []
    for path in machine:
        medians = {p: statistics.median(machine[path][p]) for p in machine[path]}
        values = pooled(instructions, path, "velkd")
        out.append(row(f"instructions a beat on {path}",
                       f"user-space instructions per heartbeat, zone path {path} (callgrind)",
                       count(medians["velkd"]), count(medians["floor"]),
                       count(medians["lean"]) if "lean" in medians else "-",
                       medians["velkd"], (min(values), max(values)), count,
                       at_most(MAX_INSTRUCTIONS, count(MAX_INSTRUCTIONS)), load))
    if "lean" in machine["UTC"]:
        ratios = paired(instructions, "UTC", "UTC", "velkd", "lean", lambda a, b: a / b)
        own = [a / b for a, b in zip(machine["UTC"]["velkd"], machine["UTC"]["lean"])]
        out.append(row("instructions on UTC against the lean reference",
                       "user-space instructions per heartbeat, zone path UTC, against the lean C reference's",
                       "-", "-", "-", statistics.median(own), (min(ratios), max(ratios)), times,
                       at_most(MAX_LEAN_RATIO, f"{MAX_LEAN_RATIO}x"), load))
    for path in machine:
        if path == "table":
            continue
        shares = paired(instructions, path, "table", "velkd", "velkd", lambda a, b: a / b - 1)
        own = [a / b - 1 for a, b in zip(machine[path]["velkd"], machine["table"]["velkd"])]
        out.append(row(f"instructions on {path} against table",
                       f"user-space instructions per heartbeat, zone path {path}, against the table path's",
                       "-", "-", "-", statistics.median(own), (min(shares), max(shares)), share,
                       Target("+-", ZONE_TOLERANCE, f"within ±{ZONE_TOLERANCE:.0%}"), load))
    for path, counted in heap.items():
        out.append(row(f"heap allocations on {path}", f"heap allocations per heartbeat, zone path {path}",
                       f"{counted['velkd heap']:.2f}", f"{counted['floor heap']:.2f}", "-", counted["velkd heap"],
                       None, "{:.2f}".format, Target("=", 0, "0"), load))
    return out


def notifier_row(notifier, load):
    """What NOTIFY_SOCKET and WATCHDOG_USEC add to velkd's instructions a
    beat, in each family of the C library's routines."""
    added = {family: figures["notified"] - figures["plain"] for family, figures in notifier.items()}
    machine = notifier["machine"]
    return row("what the notifier adds", "user-space instructions per heartbeat that NOTIFY_SOCKET and "
               f"WATCHDOG_USEC add ({machine['notified']:,.0f} with them, {machine['plain']:,.0f} without)",
               count(added["machine"]), "-", "-", added["machine"], (min(added.values()), max(added.values())),
               count, at_most(MAX_NOTIFIER, count(MAX_NOTIFIER)), load)


def load_range(loads):
    """The 1-minute load's minimum, median and maximum over readings."""
    return f"{min(loads):.2f} / {statistics.median(loads):.2f} / {max(loads):.2f}"


def mib(kib):
    return f"{kib / 1024:.2f} MiB"


def rows(figures):
    """The table's rows, each one figure with the spread this run measured
    for it, one target and one verdict. A figure that both programs have is
    judged by its ratio to the floor's; heap allocations and system calls
    are counts, the same in every run."""
    during = {stage: load_range(loads) for stage, loads in figures["load"]["stages"].items()}
    calls, heap = figures["syscalls"], figures["heap"]
    steady = figures["steady"]
    steady_v, steady_f, cpu = steady["velkd"], steady["floor"], steady["cpu"]
    start, stop = figures["startup"], figures["shutdown"]
    latency_v, latency_f = (statistics.median(stop["latency_ms"][p]) for p in ("velkd", "floor"))
    exit_v, exit_f = (statistics.median(stop["exit_ms"][p]) for p in ("velkd", "floor"))
    excess_v, excess_f = steady_v["excess_median"], steady_f["excess_median"]
    sys_v, sys_f, sys_n = (calls[p]["per_beat"] for p in ("velkd", "floor", "notified"))
    heap_v, heap_f = heap["velkd"]["per_beat"], heap["floor"]["per_beat"]
    two = "{:.2f}".format
    return [
        row("system calls", "system calls per heartbeat (strace)", two(sys_v), two(sys_f), "-", sys_v, None,
            two, Target("=", 3, "3"), during["counts"]),
        row("system calls, notified", "system calls per heartbeat, NOTIFY_SOCKET and WATCHDOG_USEC set",
            two(sys_n), "-", "-", sys_n, None, two, Target("=", 4, "4"), during["counts"]),
        row("heap allocations", "heap allocations per heartbeat, the machine's zone", two(heap_v), two(heap_f), "-",
            heap_v, None, two, Target("=", 0, "0"), during["counts"]),
        *zone_rows(figures, during["counts"]),
        notifier_row(figures["notifier"], during["counts"]),
        row("CPU", "CPU per heartbeat, the kernel's share included, against the floor's (median of the rounds' "
            "ratios; spread: its 95 % interval)", f"{steady_v['cpu_ns_median'] / 1000:,.1f} µs",
            f"{steady_f['cpu_ns_median'] / 1000:,.1f} µs", "-", cpu["median"], median_interval(cpu["rounds"]),
            times, at_most(MAX_CPU_RATIO, times(MAX_CPU_RATIO)), during["steady"]),
        row("peak RSS", "peak RSS (VmHWM) against the floor's (median of the rounds' ratios; spread: its 95 % "
            "interval)", mib(steady_v["peak_kib"]), mib(steady_f["peak_kib"]), "-",
            statistics.median(steady["rss_rounds"]), median_interval(steady["rss_rounds"]), times,
            at_most(MAX_RSS_RATIO, f"{MAX_RSS_RATIO}x"), during["steady"]),
        row("Pss", "proportional memory (Pss: shared pages divided among their sharers), highest of rounds, "
            "against the floor's", mib(steady_v["pss_kib"]), mib(steady_f["pss_kib"]), "-",
            steady_v["pss_kib"] / steady_f["pss_kib"], None, times, None,
            during["steady"]),
        row("address space", "peak address space (VmPeak), against the floor's", mib(steady_v["address_space_kib"]),
            mib(steady_f["address_space_kib"]), "-", steady_v["address_space_kib"] / steady_f["address_space_kib"],
            None, times, None, during["steady"]),
        row("start-up", "start-up of -h against the floor's (median of paired ratios; spread: its 95 % interval)",
            f"{start['velkd_ns'] / 1000:,.0f} µs", f"{start['floor_ns'] / 1000:,.0f} µs", "-", start["ratio"],
            median_interval(start["ratios"]), times, at_most(MAX_STARTUP_RATIO, times(MAX_STARTUP_RATIO)),
            during["startup"]),
        row("Shutdown", "\"Shutdown\" after SIGTERM against the floor's (median of paired ratios; spread: its "
            "95 % interval)", f"{latency_v:.3f} ms", f"{latency_f:.3f} ms", "-", stop["ratio"],
            median_interval(stop["ratios"]), times, at_most(MAX_SHUTDOWN_RATIO, times(MAX_SHUTDOWN_RATIO)),
            during["shutdown"]),
        # velkd's heartbeat finishes the cycle it is in before the process
        # ends, as it is made to; the floor ends at once. Their ratio would
        # measure the sleep left, not velkd's code, so the row judges none.
        row("exit", "exit after SIGTERM, the last heartbeat cycle included (median; fixed by design: one cycle "
            "finishes)", f"{exit_v:.1f} ms", f"{exit_f:.1f} ms", "-", exit_v, None, "{:.1f} ms".format, None,
            during["shutdown"]),
        row("period excess", "period excess over 1000 ms, the wake-up and one cycle as the sleep is relative, "
            "against the floor's (median of the rounds' ratios; spread: its 95 % interval)", f"{excess_v:.3f} ms",
            f"{excess_f:.3f} ms", "-", statistics.median(steady["excess_rounds"]),
            median_interval(steady["excess_rounds"]), times, at_most(MAX_EXCESS_RATIO, times(MAX_EXCESS_RATIO)),
            during["steady"]),
    ]


def families_table(figures):
    """One row for each family of the C library's routines: the tunables it
    was run with, the routines the counts went through, and the UTC path's
    instructions a beat of each program with what the notifier adds."""
    out = []
    given = figures["machine"].get("tunables", "")
    for family, extra in figures["settings"]["families"].items():
        utc = figures["instructions"][family]["UTC"]
        notifier = figures["notifier"][family]
        tunables = extra.get("GLIBC_TUNABLES", given)
        cells = [family, f"`GLIBC_TUNABLES={tunables}`" if tunables else "none",
                 ", ".join(figures["routines"][family]) or "none seen",
                 *(count(statistics.median(utc[p])) if p in utc else "-" for p in ("velkd", "floor", "lean")),
                 count(notifier["notified"] - notifier["plain"])]
        out.append(f"| {' | '.join(cells)} |")
    return "\n".join(out)


def moved(figures, program):
    """How far a program's UTC instructions moved between the families, as a
    share of the machine's."""
    medians = [statistics.median(family["UTC"][program]) for family in figures["instructions"].values()
               if program in family["UTC"]]
    return f"{(max(medians) - min(medians)) / medians[0]:.1%}"


def listed(values, digits):
    return ", ".join(f"{x:.{digits}f}" for x in values)


def by_call(table):
    return ", ".join(f"{name} {calls:.2f}" for name, calls in sorted(table.items()))


def largest_spread(instructions):
    """The widest spread over rounds of any program on any path in any
    family, in words."""
    widths = [(max(runs) - min(runs), statistics.median(runs))
              for family in instructions.values() for by_program in family.values() for runs in by_program.values()]
    width, median = max(widths)
    return f"at most {width:,.0f} instructions ({width / median:.2%} of that program's median on that path)"


def fields(figures, table):
    """The template's fields: the machine, the table, and every figure the
    text names, as it shows them."""
    machine, settings, calls, heap = figures["machine"], figures["settings"], figures["syscalls"], figures["heap"]
    steady, stop = figures["steady"], figures["shutdown"]
    short, long = settings["run_lengths"]
    loads = [load for readings in figures["load"]["stages"].values() for load in readings]
    minutes, seconds = divmod(settings["elapsed_s"], 60)
    return {
        **machine,
        "linked": figures.get("linked") or "as this tree's build links it",
        "elapsed": f"{minutes} min {seconds} s", "jobs": settings["jobs"],
        "load_every": f"{figures['load']['every_s']:g}", "load_readings": len(loads),
        "load_min": f"{min(loads):.2f}", "load_median": f"{statistics.median(loads):.2f}",
        "load_max": f"{max(loads):.2f}", "short": short, "long": long,
        **{k: settings[k] for k in ("rounds", "beats", "rounds_at_once", "pairs", "signals", "signals_at_once",
                                      "zone_rounds")},
        "rows": "\n".join(f"| {' | '.join(r['cells'])} |" for r in table),
        "families": families_table(figures),
        **{f"{p}_moved": moved(figures, p) for p in ("velkd", "floor", "lean")},
        "largest_spread": largest_spread(figures["instructions"]),
        "cpu_spread": f"{min(steady['cpu']['rounds']):.2f}x to {max(steady['cpu']['rounds']):.2f}x",
        **{f"{p}_syscall_beats": calls[p]["extra_beats"] for p in ("velkd", "floor", "notified")},
        **{f"{p}_calls": by_call(calls[p]["by_call"]) for p in ("velkd", "floor", "notified")},
        **{f"{p}_heap_{run}": heap[p][run] for p in ("velkd", "floor") for run in ("short", "long")},
        "velkd_heap_beats": heap["velkd"]["extra_beats"],
        "cpu_intervals": steady["cpu"]["intervals"],
        "cpu_rounds": ", ".join(f"{r:.2f}x" for r in steady["cpu"]["rounds"]),
        **{f"{p}_cpu_mean": f"{steady[p]['cpu_ns_mean'] / 1000:.1f}" for p in ("velkd", "floor")},
        **{f"{p}_shutdown_ms": listed(stop["latency_ms"][p], 3) for p in ("velkd", "floor")},
        **{f"{p}_exit_ms": listed(stop["exit_ms"][p], 1) for p in ("velkd", "floor")},
        "velkd_writes": ", ".join(str(n) for n in steady["velkd"]["writes"]),
        **{f"{p}_excess_rounds": listed(steady[p]["excess_rounds"], 3) for p in ("velkd", "floor")},
    }


def write(figures, out):
    """Writes the report to `out` and its picture beside it, under the same
    name ending in .png; returns the text and the verdicts, {row's name:
    verdict}, of the rows that have a target."""
    table = rows(figures)
    image = pathlib.Path(out).with_suffix(".png")
    picture.draw(figures, image, picture_targets(figures))
    text = string.Template(TEMPLATE.read_text(encoding="utf-8")).substitute(
        fields(figures, table), picture=image.name)
    pathlib.Path(out).write_text(text, encoding="utf-8")
    return text, {r["name"]: r["cells"][6] for r in table if r["cells"][6] != "-"}


def picture_targets(figures):
    """The targets that the picture draws, velkd's instructions a beat and
    the CPU ratio, and the interval the CPU ratio is judged with."""
    return {"instructions": MAX_INSTRUCTIONS, "lean_ratio": MAX_LEAN_RATIO, "cpu_ratio": MAX_CPU_RATIO,
            "cpu_interval": median_interval(figures["steady"]["cpu"]["rounds"])}


def missed(verdicts):
    """The targets missed beyond the spread that the run measured."""
    return [name for name, verdict in verdicts.items() if verdict == MISSED]


def outcome(verdicts, out):
    """The line that ends a run: how many targets were met, each one missed
    or not shown by name, and where the report is."""
    met = sum(verdict == MET for verdict in verdicts.values())
    line = f"bench: {met} of {len(verdicts)} targets met"
    if missed(verdicts):
        line += "; missed beyond the spread: " + ", ".join(missed(verdicts))
    undecided = [name for name, verdict in verdicts.items() if verdict == UNDECIDED]
    if undecided:
        line += "; neither met nor missed, as the spread crosses the target: " + ", ".join(undecided)
    return f"{line}. Report: {out}"


def summary(text):
    """The figures and what to trust them for: the report up to how each is taken."""
    return text[text.index("## Figures"):text.index("## How each figure is taken")].rstrip("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--figures", required=True, help="the figures that measure.py saved")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    text, verdicts = write(json.loads(pathlib.Path(args.figures).read_text()), args.out)
    print(summary(text))
    print(outcome(verdicts, args.out), file=sys.stderr)
    return 1 if missed(verdicts) else 0


if __name__ == "__main__":
    sys.exit(main())
