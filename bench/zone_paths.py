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
taken in several rounds, and valgrind's heap allocations a beat; all of
them at once, as what they count does not depend on the load. Run alone,

    zone_paths.py --velkd PATH --floor PATH

prints them, to compare two builds.
"""

import argparse
import concurrent.futures
import filecmp
import os
import shutil
import struct
import subprocess
import tempfile
import time

import counts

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


def runs(rounds, lean=False, families=1):
    """How many measurements measure() makes, each of two run lengths."""
    return families * rounds * len(PATHS) * (3 if lean else 2) + len(PATHS) * 2


def measure(velkd, floor, rounds, submit, lean=None, families=None):
    """Submits, through submit(function) (which returns a future), the
    measurements of instructions a beat of both programs on every path, once
    a round in each family of the C library's routines, and of heap
    allocations a beat of both on every path. `families` maps a family's
    name to what its runs add to the environment (the machine's own routines:
    nothing); the first family's runs are the ones heap allocations are
    counted in. Given lean (bench/lean.c, which takes its zone as the floor
    does), its instructions too, under "lean". Returns a function that waits
    for them all and returns
    {family: {path: {"velkd": [...], "floor": [...], ("lean": [...])}}},
    {path: {"velkd heap": n, "floor heap": n}} and {family: [the C library's
    routines of a CPU family that the family's runs went through]}."""
    families = families or {"machine": {}}
    scratch = tempfile.TemporaryDirectory()
    envs = prepare(scratch.name)
    programs = [("velkd", velkd, 0), ("floor", floor, 1)] + ([("lean", lean, 1)] if lean else [])
    counted = {family: {path: {program: [] for program, _, _ in programs} for path in PATHS} for family in families}
    routines = {family: set() for family in families}
    for family, extra in families.items():
        for _ in range(rounds):
            for path in PATHS:
                for program, argv, which in programs:
                    env = dict(envs[path][which], **extra)
                    counted[family][path][program].append(
                        submit(lambda a=argv, e=env, r=routines[family]: counts.instructions([a], e, r)))
    heap = {path: {f"{program} heap": submit(lambda a=argv, e=envs[path][which]: counts.heap([a], e))
                   for program, argv, which in programs[:2]} for path in PATHS}

    def collect():
        with scratch:
            return ({family: {path: {program: [future.result() for future in futures]
                                     for program, futures in by_program.items()}
                              for path, by_program in by_path.items()} for family, by_path in counted.items()},
                    {path: {name: future.result()["per_beat"] for name, future in by_name.items()}
                     for path, by_name in heap.items()},
                    {family: sorted(names) for family, names in routines.items()})

    return collect


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--lean", help="bench/lean.c built, measured beside them")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        collect = measure(os.path.abspath(args.velkd), os.path.abspath(args.floor), args.rounds, pool.submit,
                          lean=os.path.abspath(args.lean) if args.lean else None)
        counted, _, _ = collect()
    for path in PATHS:
        print(path, *(f"{program} {figures}" for program, figures in counted["machine"][path].items()))


if __name__ == "__main__":
    main()
