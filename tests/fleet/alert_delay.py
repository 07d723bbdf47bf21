#!/usr/bin/env python3
"""Measures how long a stopped velkd takes to become an alert: from the end
of its process to VelkdHeartbeatStopped firing in Prometheus, and to
Alertmanager's notification at a webhook, with the shipped rules, the
shipped example configurations and the given intervals. One host a round,
each a velkd with its mtail, on 127.0.0.1 only: each round stops the velkd
of the next host and waits for both. A host of its own for each round, as
Alertmanager tells a host's alert again only after group_interval.
Not a test: the figures in docs/fleet.md come from it.

    alert_delay.py --velkd PATH [--scrape 5s] [--evaluation 5s] [--rounds 5]
"""

import argparse
import pathlib
import signal
import statistics
import sys
import tempfile
import time

import alerting
import harness


def seconds(text):
    return float(text[:-1]) * {"s": 1, "m": 60}[text[-1]]


def firing(port):
    """The instances for which VelkdHeartbeatStopped fires."""
    alerts = harness.prometheus_api(port, "/api/v1/alerts")["alerts"]
    return {alert["labels"]["instance"] for alert in alerts
            if alert["labels"]["alertname"] == "VelkdHeartbeatStopped" and alert["state"] == "firing"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--scrape", default="5s")
    parser.add_argument("--evaluation", default="5s")
    parser.add_argument("--rounds", type=int, default=5)
    arguments = parser.parse_args()
    harness.VELKD = pathlib.Path(arguments.velkd).resolve()
    bound = 2 * (seconds(arguments.scrape) + 2 * seconds(arguments.evaluation)) + 60
    fired, notified = [], []
    with harness.time_limit(int(arguments.rounds * (bound + 20) + 60)), \
            tempfile.TemporaryDirectory(prefix="velkd-alert-delay-") as scratch, \
            alerting.Webhook() as webhook, harness.Processes(scratch) as processes:
        root = pathlib.Path(scratch)
        alertmanager = alerting.start_alertmanager(processes, root, alerting.alertmanager_config(root, webhook, {}))
        hosts = {}
        for number in range(arguments.rounds):
            host = harness.Host(processes, root / f"host-{number}", f"host-{number}")
            host.start_velkd()
            hosts[f"127.0.0.1:{host.port}"] = host
        config = alerting.prometheus_config(root, list(hosts), alertmanager, arguments.scrape, arguments.evaluation,
                                            f"{int(min(seconds(arguments.scrape) * 800, 10000))}ms")
        port = alerting.start_prometheus(processes, root, config)
        def beating():
            result = harness.prometheus_api(port, "/api/v1/query", query="velkd_heartbeats_total > 0")["result"]
            return {sample["metric"]["instance"] for sample in result} == set(hosts)

        harness.wait_until(beating, bound, "every host's heartbeats in Prometheus")
        for round_number, (instance, host) in enumerate(hosts.items()):
            # A pause of unknown phase against the scrapes and evaluations.
            time.sleep(seconds(arguments.scrape) + seconds(arguments.evaluation) * (0.3 + round_number % 3 * 0.35))
            host.velkd.send_signal(signal.SIGTERM)
            host.velkd.wait(10)
            ended = time.monotonic()
            harness.wait_until(lambda: instance in firing(port), bound, "the alert fires", interval=0.05)
            fired.append(time.monotonic() - ended)
            arrived = harness.wait_until(
                lambda: [item[3] for item in webhook.received() if item[1] == instance and item[2] == "firing"],
                bound, "the notification arrives", interval=0.05)
            notified.append(arrived[0] - ended)
            print(f"round {round_number + 1}: fired {fired[-1]:.1f} s, notified {notified[-1]:.1f} s", flush=True)
    with open("/proc/loadavg") as load:
        print(f"scrape {arguments.scrape}, evaluation {arguments.evaluation}, {arguments.rounds} rounds: fired "
              f"{min(fired):.1f} to {max(fired):.1f} s (median {statistics.median(fired):.1f}), notified "
              f"{min(notified):.1f} to {max(notified):.1f} s (median {statistics.median(notified):.1f}); "
              f"load {load.read().split()[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
