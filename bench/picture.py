"""The report's picture, a PNG beside it: instructions a beat on each zone
path, and CPU a beat in each steady-state round, for every program the
figures hold (velkd and the floor, and the lean C reference when it was
measured), drawn with matplotlib.

The zone figures are {path: {program: [instructions a beat, one a round]}};
the steady-state figures are {program: {"cpu_ns_rounds": [ns, one a round]}}.
A program missing from either is left out of that half.
"""

import statistics

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402 (the back end is chosen first)

PROGRAMS = ("velkd", "floor", "lean")
COLOURS = {"velkd": "#1f5fa8", "floor": "#8c8c8c", "lean": "#d07a1f"}


def label(axes, title, x, y):
    axes.set_title(title)
    axes.set_xlabel(x)
    axes.set_ylabel(y)
    axes.legend()


def zone_panel(axes, zones):
    paths = list(zones)
    programs = [p for p in PROGRAMS if all(p in zones[path] for path in paths)]
    width = 0.8 / len(programs)
    for number, program in enumerate(programs):
        medians = [statistics.median(zones[path][program]) for path in paths]
        places = [x + (number - (len(programs) - 1) / 2) * width for x in range(len(paths))]
        bars = axes.bar(places, medians, width, label=program, color=COLOURS[program])
        axes.bar_label(bars, labels=[f"{m:,.0f}" for m in medians], fontsize=8, padding=2)
    axes.set_xticks(range(len(paths)), paths)
    axes.margins(y=0.12)
    label(axes, "Instructions a beat, by zone path", "zone path",
          "user-space instructions a beat (callgrind, median of rounds)")


def cpu_panel(axes, steady):
    programs = [p for p in PROGRAMS if "cpu_ns_rounds" in steady.get(p, {})]
    for program in programs:
        rounds = steady[program]["cpu_ns_rounds"]
        axes.plot(range(1, len(rounds) + 1), [ns / 1000 for ns in rounds], marker="o", label=program,
                  color=COLOURS[program])
    count = len(steady[programs[0]]["cpu_ns_rounds"])
    axes.set_xticks(range(1, count + 1))
    axes.set_ylim(0, max(ns for p in programs for ns in steady[p]["cpu_ns_rounds"]) / 1000 * 1.15)
    label(axes, "CPU a beat, kernel's share included, by round",
          "steady-state round (fresh processes, who starts first alternating)", "CPU a beat, µs (median of the round)")


def draw(figures, out):
    """Writes the picture of `figures` to `out` (PNG)."""
    with_cpu = "cpu_ns_rounds" in figures["steady"].get("velkd", {})
    fig, panels = plt.subplots(1, 2 if with_cpu else 1, figsize=(13 if with_cpu else 7, 5), squeeze=False)
    zone_panel(panels[0][0], figures["zones"])
    if with_cpu:
        cpu_panel(panels[0][1], figures["steady"])
    machine = figures["machine"]
    loads = [load for readings in figures["load"]["stages"].values() for load in readings]
    fig.suptitle(f"{machine['date']}, {machine['cores']} cores, shared; 1-minute load {min(loads):.2f} to "
                 f"{max(loads):.2f}, median {statistics.median(loads):.2f}", fontsize=10)
    fig.tight_layout()
    fig.savefig(out, format="png", dpi=100, metadata={"Software": None})
    plt.close(fig)
