#!/usr/bin/env python3
"""Bytes per sample that Prometheus's storage takes for a velkd fleet, for
the capacity figures of docs/fleet.md.

Writes two hours of the series that one Prometheus keeps per host with the
shipped example configuration (velkd's nine, scraped every 5 s, and the five
that Prometheus adds to every target) for a number of hosts, with scrape
times and values as a real fleet has them, builds a TSDB block from them
with `promtool tsdb create-blocks-from openmetrics`, and divides the block's
size by the number of samples. Usage:

    fleet_storage.py [--hosts 50] [--jitter-ms 0]

--jitter-ms: how late each scrape's time stamp may be. Prometheus moves a
time stamp that is within 2 ms of its schedule onto it, so 0 is the usual
case; 3 shows what irregular time stamps cost.
"""

import argparse
import pathlib
import random
import subprocess
import tempfile

INTERVAL = 5.0
HOURS = 2
STATUSES = ["Stopped", "Start Pending", "Stop Pending", "Running", "Continue Pending", "Pause Pending", "Paused"]


def host_series(host, start, rng, jitter):
    """{series text: [(time stamp in s, value text)]} of one host."""
    labels = f'instance="host-{host:05}.example.org:3903",job="velkd"'
    offset = rng.uniform(0, INTERVAL)
    began = start - rng.uniform(0, 86400)
    series = {}

    def add(name, extra, stamp, value):
        key = f"{name}{{{labels}{extra}}}"
        series.setdefault(key, []).append((stamp, value))

    for k in range(int(HOURS * 3600 / INTERVAL)):
        stamp = round(start + offset + k * INTERVAL + rng.uniform(0, jitter), 3)
        read_at = stamp - rng.uniform(0, 1.3)
        add("velkd_heartbeats_total", ',prog="velkd.mtail"', stamp, str(int((read_at - began) / 1.0005)))
        add("velkd_last_heartbeat_timestamp_seconds", ',prog="velkd.mtail"', stamp, str(int(read_at)))
        for status in STATUSES:
            add("velkd_status", f',prog="velkd.mtail",status="{status}"', stamp, "1" if status == "Running" else "0")
        add("up", "", stamp, "1")
        add("scrape_duration_seconds", "", stamp, f"{rng.uniform(0.0008, 0.004):.6f}")
        add("scrape_samples_scraped", "", stamp, "66")
        add("scrape_samples_post_metric_relabeling", "", stamp, "9")
        add("scrape_series_added", "", stamp, "0")
    return series


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hosts", type=int, default=50)
    parser.add_argument("--jitter-ms", type=float, default=0)
    arguments = parser.parse_args()
    hosts, jitter = arguments.hosts, arguments.jitter_ms / 1000
    rng = random.Random(14)
    start = 1_800_000_000.0
    with tempfile.TemporaryDirectory(prefix="velkd-storage-") as scratch:
        folder = pathlib.Path(scratch)
        families = {}
        for host in range(hosts):
            for key, samples in host_series(host, start, rng, jitter).items():
                families.setdefault(key.split("{")[0], []).append((key, samples))
        samples_total = 0
        with open(folder / "fleet.om", "w") as out:
            for name, members in families.items():
                out.write(f"# TYPE {name} unknown\n")
                for key, samples in members:
                    samples_total += len(samples)
                    out.writelines(f"{key} {value} {stamp:.3f}\n" for stamp, value in samples)
            out.write("# EOF\n")
        subprocess.run(["promtool", "tsdb", "create-blocks-from", "openmetrics", folder / "fleet.om", folder / "tsdb"],
                       check=True, stdout=subprocess.DEVNULL)
        size = sum(path.stat().st_size for path in (folder / "tsdb").rglob("*") if path.is_file())
        series = sum(len(members) for members in families.values())
        print(f"{hosts} hosts, time stamps up to {arguments.jitter_ms:g} ms late, {series} series, {samples_total} samples in {HOURS} h: "
              f"{size} bytes of blocks, {size / samples_total:.2f} bytes a sample")


if __name__ == "__main__":
    main()
