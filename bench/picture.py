"""The report's picture, a PNG beside it, drawn with matplotlib: on the
left, instructions a beat on each zone path of every program the figures
hold (velkd and the floor, and the lean C reference when it was measured)
with velkd's targets; on the right, velkd's CPU a beat against the floor's
in each steady-state round, with the target, the run's median and its 95 %
interval. Numbers
are written as the report's text writes them (1,153, 0.95x).

The zone figures are figures["instructions"]["machine"], {path: {program:
[instructions a beat, one a round]}}; the CPU ratios are
figures["steady"]["cpu"], {"median": ratio, "rounds": [ratio, one a round]}.
"""

import statistics

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402 (the back end is chosen first)
from matplotlib.ticker import FuncFormatter, MaxNLocator  # noqa: E402

PROGRAMS = ("velkd", "floor", "lean")
COLOURS = {"velkd": "#1f5fa8", "floor": "#8c8c8c", "lean": "#d07a1f", "target": "#b22222"}


def label(axes, title, x, y):
    axes.set_title(title)
    axes.set_xlabel(x)
    axes.set_ylabel(y)
    axes.legend(fontsize=8)


def zone_panel(axes, zones, targets):
    paths = list(zones)
    programs = [p for p in PROGRAMS if all(p in zones[path] for path in paths)]
    width = 0.8 / len(programs)
    for number, program in enumerate(programs):
        medians = [statistics.median(zones[path][program]) for path in paths]
        places = [x + (number - (len(programs) - 1) / 2) * width for x in range(len(paths))]
        bars = axes.bar(places, medians, width, label=program, color=COLOURS[program])
        axes.bar_label(bars, labels=[f"{m:,.0f}" for m in medians], fontsize=8, padding=2)
    axes.axhline(targets["instructions"], color=COLOURS["target"], linestyle="--", linewidth=1,
                 label=f"target for velkd on every path: ≤ {targets['instructions']:,}")
    if "lean" in programs and "UTC" in paths:
        limit = targets["lean_ratio"] * statistics.median(zones["UTC"]["lean"])
        at = paths.index("UTC")
        axes.hlines(limit, at - 0.45, at + 0.45, color=COLOURS["target"], linestyle=":", linewidth=1.5,
                    label=f"target for velkd on UTC: ≤ {targets['lean_ratio']}x lean ({limit:,.0f})")
    axes.yaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:,.0f}"))
    axes.set_xticks(range(len(paths)), paths)
    axes.margins(y=0.12)
    label(axes, "Instructions a beat, by zone path", "zone path",
          "user-space instructions a beat (callgrind, median of rounds)")


def cpu_panel(axes, cpu, target, interval):
    rounds = cpu["rounds"]
    axes.plot(range(1, len(rounds) + 1), rounds, marker="o", linestyle="", color=COLOURS["velkd"],
              label="velkd / floor, median of the round")
    axes.axhline(cpu["median"], color=COLOURS["velkd"], linewidth=1, label=f"the run's median: {cpu['median']:.2f}x")
    low, high = interval
    axes.axhspan(low, high, color=COLOURS["velkd"], alpha=0.15,
                 label=f"its 95 % interval: {low:.2f}x to {high:.2f}x")
    axes.axhline(target, color=COLOURS["target"], linestyle="--", linewidth=1, label=f"target: ≤ {target:.2f}x")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_ylim(0, max(max(rounds), target) * 1.15)
    axes.yaxis.set_major_formatter(FuncFormatter(lambda value, _: f"{value:.2f}x"))
    label(axes, "CPU a beat against the floor's, kernel's share included, by round",
          "steady-state round (fresh processes, who starts first alternating)", "velkd's CPU a beat / the floor's")


def draw(figures, out, targets):
    """Writes the picture of `figures` to `out` (PNG); `targets` holds
    "instructions" (a count), "lean_ratio" and "cpu_ratio", and
    "cpu_interval", the 95 % interval of the CPU ratio's median."""
    fig, panels = plt.subplots(1, 2, figsize=(14, 5.5), squeeze=False)
    zone_panel(panels[0][0], figures["instructions"]["machine"], targets)
    cpu_panel(panels[0][1], figures["steady"]["cpu"], targets["cpu_ratio"], targets["cpu_interval"])
    machine = figures["machine"]
    loads = [load for readings in figures["load"]["stages"].values() for load in readings]
    fig.suptitle(f"{machine['date']}, {machine['cpu']}, {machine['cores']} cores, shared; 1-minute load "
                 f"{min(loads):.2f} to {max(loads):.2f}, median {statistics.median(loads):.2f}", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, format="png", dpi=100, metadata={"Software": None})
    plt.close(fig)
