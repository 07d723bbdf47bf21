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
import pathlib
import statistics
import string
import sys

import picture

TEMPLATE = pathlib.Path(__file__).resolve().parent / "benchmarks.md.in"
# Every zone path within this share of the table path's instructions.
ZONE_TOLERANCE = 0.10
# Instructions a beat on every zone path, and on UTC against the floor's.
MAX_INSTRUCTIONS = 1000
MAX_UTC_RATIO = 0.55
# Instructions a beat that NOTIFY_SOCKET and WATCHDOG_USEC may add.
MAX_NOTIFIER = 150
# CPU a beat against the floor's.
MAX_CPU_RATIO = 1.05
MISSED = "**missed**"


def verdict(ok):
    return "met" if ok else MISSED


def ratio(v, f):
    return f"{v / f:.2f}x"


def spread(values):
    return f"{min(values):.0f}-{max(values):.0f}"


def listed(values, digits):
    return ", ".join(f"{x:.{digits}f}" for x in values)


def by_call(table):
    return ", ".join(f"{name} {count:.2f}" for name, count in sorted(table.items()))


def zone_rows(zones):
    """Table rows of the zone paths (bench/zone_paths.py): figure, velkd,
    floor, ratio, target, verdict. Every path is held to MAX_INSTRUCTIONS
    and judged against the table path, UTC against the floor too; the lean
    C reference's rows, when it was measured, are the limit."""
    table = statistics.median(zones["table"]["velkd"])
    out = []
    for path, figures in zones.items():
        own, base = statistics.median(figures["velkd"]), statistics.median(figures["floor"])
        share = own / table - 1
        targets, verdicts = [f"≤ {MAX_INSTRUCTIONS:,}"], [verdict(own <= MAX_INSTRUCTIONS)]
        if path == "UTC":
            targets.append(f"≤ {MAX_UTC_RATIO}x floor")
            verdicts.append(verdict(own / base <= MAX_UTC_RATIO))
        if path != "table":
            targets.append(f"within {ZONE_TOLERANCE:.0%} of table")
            verdicts.append(f"{share:+.1%}, " + verdict(abs(share) <= ZONE_TOLERANCE))
        judged = "; ".join(verdicts)
        out.append((f"user-space instructions per heartbeat, zone path {path} (median; spread over rounds)",
                    f"{own:.0f} ({spread(figures['velkd'])})", f"{base:.0f} ({spread(figures['floor'])})",
                    ratio(own, base), "; ".join(targets), judged))
    for path, figures in zones.items():
        if "lean" in figures:
            lean, base = statistics.median(figures["lean"]), statistics.median(figures["floor"])
            out.append((f"the limit, the lean C reference: user-space instructions per heartbeat, zone path {path} "
                        "(median; spread over rounds)",
                        f"{lean:.0f} ({spread(figures['lean'])})", f"{base:.0f} ({spread(figures['floor'])})",
                        ratio(lean, base), "-", "-"))
    for path, figures in zones.items():
        out.append((f"heap allocations per heartbeat, zone path {path}", f"{figures['velkd heap']:.2f}",
                    f"{figures['floor heap']:.2f}", "-", "0", verdict(figures["velkd heap"] == 0)))
    return out


def notifier_row(notifier):
    """What NOTIFY_SOCKET and WATCHDOG_USEC add to velkd's instructions a beat."""
    plain, notified = notifier["plain"], notifier["notified"]
    return ("user-space instructions per heartbeat that NOTIFY_SOCKET and WATCHDOG_USEC add "
            f"({notified:.0f} with them, {plain:.0f} without)", f"{notified - plain:.0f}", "-", "-",
            f"≤ {MAX_NOTIFIER}", verdict(notified - plain <= MAX_NOTIFIER))


def largest_spread(zones):
    """The widest spread over rounds of any program on any path, in words."""
    widths = [(max(figures[program]) - min(figures[program]), statistics.median(figures[program]))
              for figures in zones.values() for program in ("velkd", "floor")]
    width, median = max(widths)
    return f"at most {width:.0f} instructions ({width / median:.2%} of that program's median on that path)"


def cpu_spread(cpu):
    return f"{min(cpu['rounds']):.2f}x-{max(cpu['rounds']):.2f}x"


def load_range(loads):
    """The 1-minute load's minimum, median and maximum over readings."""
    return f"{min(loads):.2f} / {statistics.median(loads):.2f} / {max(loads):.2f}"


def rows(figures):
    """The table's rows: figure, velkd, floor, ratio, target, verdict, and
    the load while the figure was measured. A figure that both programs have
    is judged by its ratio to the floor's; heap allocations and system calls
    are counts."""
    during = {stage: load_range(loads) for stage, loads in figures["load"]["stages"].items()}
    calls, heap = figures["syscalls"], figures["heap"]
    steady_v, steady_f, cpu = figures["steady"]["velkd"], figures["steady"]["floor"], figures["steady"]["cpu"]
    start, stop = figures["startup"], figures["shutdown"]
    latency_v, latency_f = (statistics.median(stop["latency_ms"][p]) for p in ("velkd", "floor"))
    exit_v, exit_f = (statistics.median(stop["exit_ms"][p]) for p in ("velkd", "floor"))
    rss_ratio = steady_v["peak_kib"] / steady_f["peak_kib"]
    excess_v, excess_f = steady_v["excess_median"], steady_f["excess_median"]
    excess_ratio = excess_v / excess_f if excess_f > 0 else float("inf")
    sys_v, sys_f, sys_n = (calls[p]["per_beat"] for p in ("velkd", "floor", "notified"))
    heap_v, heap_f = heap["velkd"]["per_beat"], heap["floor"]["per_beat"]
    return [
        ("system calls per heartbeat", f"{sys_v:.2f}", f"{sys_f:.2f}", "-", "3", verdict(round(sys_v, 6) == 3),
         during["syscalls"]),
        ("system calls per heartbeat, NOTIFY_SOCKET and WATCHDOG_USEC set", f"{sys_n:.2f}", "-", "-",
         "4", verdict(round(sys_n, 6) == 4), during["syscalls"]),
        ("heap allocations per heartbeat", f"{heap_v:.2f}", f"{heap_f:.2f}", "-", "0", verdict(heap_v == 0),
         during["heap"]),
        ("CPU per heartbeat (median; ratio's spread over rounds)", f"{steady_v['cpu_ns_median'] / 1000:.1f} µs",
         f"{steady_f['cpu_ns_median'] / 1000:.1f} µs", f"{cpu['median']:.2f}x ({cpu_spread(cpu)})", f"≤ {MAX_CPU_RATIO}x",
         verdict(cpu["median"] <= MAX_CPU_RATIO), during["steady"]),
        *[(*row, during["zones"]) for row in zone_rows(figures["zones"])],
        *([(*notifier_row(figures["notifier"]), during["zones"])] if "notifier" in figures else []),
        ("peak RSS (VmHWM)", f"{steady_v['peak_kib'] / 1024:.2f} MiB", f"{steady_f['peak_kib'] / 1024:.2f} MiB",
         f"{rss_ratio:.2f}x", "≤ 2x", verdict(rss_ratio <= 2), during["steady"]),
        ("peak address space (VmPeak)", f"{steady_v['address_space_kib'] / 1024:.2f} MiB",
         f"{steady_f['address_space_kib'] / 1024:.2f} MiB",
         ratio(steady_v["address_space_kib"], steady_f["address_space_kib"]), "-", "-", during["steady"]),
        ("start-up of -h (median of paired ratios)", f"{start['velkd_ns'] / 1000:.0f} µs",
         f"{start['floor_ns'] / 1000:.0f} µs", f"{start['ratio']:.2f}x", "≤ 1.3x", verdict(start["ratio"] <= 1.3),
         during["startup"]),
        ("\"Shutdown\" after SIGTERM (median of paired ratios)", f"{latency_v:.3f} ms", f"{latency_f:.3f} ms",
         f"{stop['ratio']:.2f}x", "≤ 1.5x", verdict(stop["ratio"] <= 1.5), during["shutdown"]),
        # velkd's heartbeat finishes the cycle it is in before the process
        # ends, as it is made to; the floor ends at once. Their ratio would
        # measure the sleep left, not velkd's code, so the row gives none.
        ("exit after SIGTERM, the last heartbeat cycle included (median)", f"{exit_v:.1f} ms", f"{exit_f:.1f} ms",
         "fixed by design: one cycle finishes", "-", "-", during["shutdown"]),
        ("period excess over 1000 ms: the wake-up and one cycle, as the sleep is relative (median of rounds)",
         f"{excess_v:.3f} ms", f"{excess_f:.3f} ms",
         f"{excess_ratio:.2f}x", "≤ 1.5x", verdict(excess_ratio <= 1.5), during["steady"]),
    ]


def fields(figures, table):
    """The template's fields: the machine, the table, and every figure the
    text names, as it shows them."""
    machine, settings, calls, heap = figures["machine"], figures["settings"], figures["syscalls"], figures["heap"]
    steady, stop = figures["steady"], figures["shutdown"]
    short, long = settings["run_lengths"]
    loads = [load for readings in figures["load"]["stages"].values() for load in readings]
    return {
        **machine,
        "load_every": f"{figures['load']['every_s']:g}", "load_readings": len(loads),
        "load_min": f"{min(loads):.2f}", "load_median": f"{statistics.median(loads):.2f}",
        "load_max": f"{max(loads):.2f}", "short": short, "long": long, **{k: settings[k] for k in ("rounds", "beats", "pairs", "signals")},
        "zone_rounds": settings["zone_rounds"],
        "rows": "\n".join(f"| {' | '.join(row)} |" for row in table),
        "largest_spread": largest_spread(figures["zones"]), "cpu_spread": cpu_spread(steady["cpu"]),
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
    name ending in .png; returns the text and whether every target was met."""
    table = rows(figures)
    image = pathlib.Path(out).with_suffix(".png")
    picture.draw(figures, image)
    text = string.Template(TEMPLATE.read_text(encoding="utf-8")).substitute(
        fields(figures, table), picture=image.name)
    pathlib.Path(out).write_text(text, encoding="utf-8")
    return text, all(MISSED not in row[5] for row in table)


def summary(text):
    """The figures and what to trust them for: the report up to how each is taken."""
    return text[text.index("## Figures"):text.index("## How each figure is taken")].rstrip("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--figures", required=True, help="the figures that measure.py saved")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    text, met = write(json.loads(pathlib.Path(args.figures).read_text()), args.out)
    print(summary(text))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
