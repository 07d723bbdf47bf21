#!/usr/bin/python3
"""What a heartbeat costs on each path that local time takes through the zone.

A beat converts the clock to local time three times. How much work that is
depends on where the instant lies in the zone file, so each path is measured
in a zone of its own, for velkd and for the floor (glibc's localtime_r):

- UTC: Etc/UTC, which has no transitions;
- table: Europe/Berlin as installed, whose transitions run to 2037, so that
  the clock lies among them;
- footer rule: Europe/Berlin as `zic -b slim` writes it from the installed
  tzdata.zi, whose last transition is in 1996, so that the rule in the file's
  footer decides.

velkd takes the zone that /etc/timezone names, looked up under TZDIR (so
/etc/localtime must hold that zone, or velkd takes /etc/localtime); the
floor takes TZ=:<file>. The figures are callgrind's instructions a beat (the
difference between two run lengths, divided by the beats between them),
taken in several rounds, and valgrind's heap allocations a beat. Run alone,

    zone_paths.py --velkd PATH --floor PATH

prints them, to compare two builds.
"""

import argparse
import filecmp
import os
import shutil
import struct
import subprocess
import tempfile
import time

import counts
import report

ZONEINFO = "/usr/share/zoneinfo"
PATHS = ("UTC", "table", "footer rule")


def last_transition(path):
    """The last transition of the block a reader uses (the 64-bit one from
    version 2 on), or None when there is none."""
    with open(path, "rb") as zone:
        data = zone.read()

    def counts(at):
        return struct.unpack(">6l", data[at + 20:at + 44])

    at, width = 0, 4
    ut, std, leap, times, types, chars = counts(0)
    if data[4] != 0:
        at = 44 + times * 5 + types * 6 + chars + leap * 8 + std + ut
        _, _, _, times, _, _ = counts(at)
        width = 8
    if times == 0:
        return None
    return struct.unpack_from(">q" if width == 8 else ">l", data, at + 44 + (times - 1) * width)[0]


def prepare(folder):
    """One folder per path holding its zone file under the name that
    /etc/timezone gives; the environment of velkd and of the floor for each.
    Raises when this machine cannot select the zone or a file does not take
    the path it stands for."""
    with open("/etc/timezone") as timezone:
        name = timezone.readline().rstrip("\n")
    if not name or name.startswith("/"):
        raise RuntimeError("/etc/timezone names no relative zone, so TZDIR cannot choose velkd's zone")
    # velkd takes /etc/localtime over a name whose installed zone differs from it.
    if os.path.exists("/etc/localtime") and not filecmp.cmp("/etc/localtime", os.path.join(ZONEINFO, name),
                                                             shallow=False):
        raise RuntimeError(f"/etc/localtime differs from {name}, which /etc/timezone names, so velkd uses it")
    slim = os.path.join(folder, "slim")
    subprocess.run(["zic", "-b", "slim", "-d", slim, os.path.join(ZONEINFO, "tzdata.zi")], check=True)
    sources = {"UTC": os.path.join(ZONEINFO, "Etc/UTC"), "table": os.path.join(ZONEINFO, "Europe/Berlin"),
               "footer rule": os.path.join(slim, "Europe/Berlin")}
    now = time.time()
    last = {path: last_transition(source) for path, source in sources.items()}
    if last["UTC"] is not None or last["table"] is None or last["table"] <= now + 86400 \
            or last["footer rule"] is None or last["footer rule"] >= now:
        raise RuntimeError(f"the zone files do not take the paths they stand for: last transitions {last}")
    envs = {}
    for path, source in sources.items():
        tzdir = os.path.join(folder, path.replace(" ", "-"))
        target = os.path.join(tzdir, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        envs[path] = (dict(os.environ, TZDIR=tzdir), dict(os.environ, TZ=":" + target))
    return envs


def runs(rounds, lean=False):
    """How many measurements measure() makes, each of two run lengths."""
    return (rounds + 1) * len(PATHS) * 2 + (rounds * len(PATHS) if lean else 0)


def measure(velkd, floor, rounds, tick=lambda: None, lean=None):
    """Instructions a beat of both programs on every path, once a round, and
    heap allocations a beat of both on every path:
    {path: {"velkd": [...], "floor": [...], "velkd heap": n, "floor heap": n}};
    given lean (bench/lean.c, which takes its zone as the floor does), its
    instructions too, under "lean". Calls tick() after each measurement."""
    with tempfile.TemporaryDirectory() as folder:
        envs = prepare(folder)
        figures = {path: {"velkd": [], "floor": [], **({"lean": []} if lean else {})} for path in PATHS}
        for _ in range(rounds):
            for path in PATHS:
                programs = [("velkd", velkd, envs[path][0]), ("floor", floor, envs[path][1])]
                if lean:
                    programs.append(("lean", lean, envs[path][1]))
                for program, argv, env in programs:
                    figures[path][program].append(counts.instructions([argv], env))
                    tick()
        for path in PATHS:
            for program, argv, env in (("velkd", velkd, envs[path][0]), ("floor", floor, envs[path][1])):
                figures[path][program + " heap"] = counts.heap([argv], env)["per_beat"]
                tick()
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--lean", help="bench/lean.c built, measured beside them")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    figures = measure(os.path.abspath(args.velkd), os.path.abspath(args.floor), args.rounds,
                      lean=os.path.abspath(args.lean) if args.lean else None)
    for row in report.zone_rows(figures):
        print(" | ".join(row))
    for path in PATHS:
        print(path, *(f"{program} {figures[path][program]}" for program in ("velkd", "floor", "lean")
                      if program in figures[path]))


if __name__ == "__main__":
    main()
