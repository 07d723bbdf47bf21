#!/usr/bin/env python3
"""Measures how long a stopped velkd takes to become an alert: from the end
of its process to VelkdHeartbeatStopped firing in Prometheus, and to
Alertmanager's notification at a webhook, with the shipped rules, the
shipped example configurations and the given intervals. One host a round,
each a velkd with its mtail, on 127.0.0.1 only: each round stops the velkd
of the next host and waits for both. A host of its own for each round, as
Alertmanager tells a host's alert again only after group_interval.
Not a test: the figures in docs/fleet.md come from it.

With --restart-mtail SECONDS, each round then restarts the host's mtail,
watches for SECONDS that the alert stays firing and that no resolved
notification comes, starts the velkd again, and measures from there to the
alert's end in Prometheus and to the resolved notification.

    alert_delay.py --velkd PATH [--scrape 5s] [--evaluation 5s] [--rounds 5]
                   [--restart-mtail SECONDS]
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
    parser.add_argument("--restart-mtail", type=float, metavar="SECONDS")
    arguments = parser.parse_args()
    harness.VELKD = pathlib.Path(arguments.velkd).resolve()
    bound = 2 * (seconds(arguments.scrape) + 2 * seconds(arguments.evaluation)) + 60
    # The resolved notification waits for the group's next flush, up to
    # group_interval (1 min in the example) after the alert's end.
    round_time = bound + 20 + (arguments.restart_mtail + 2 * bound if arguments.restart_mtail else 0)
    fired, notified, cleared, resolved = [], [], [], []
    with harness.time_limit(int(arguments.rounds * round_time + 60)), \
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
            arrived = harness.wait_until(lambda: told(webhook, instance, "firing"), bound,
                                         "the notification arrives", interval=0.05)
            notified.append(arrived[0] - ended)
            report = f"round {round_number + 1}: fired {fired[-1]:.1f} s, notified {notified[-1]:.1f} s"
            if arguments.restart_mtail:
                host.restart_mtail()
                hold_end = time.monotonic() + arguments.restart_mtail
                while time.monotonic() < hold_end:
                    if instance not in firing(port) or told(webhook, instance, "resolved"):
                        raise AssertionError(f"{instance}: the alert ended while velkd was silent")
                    time.sleep(0.2)
                again = time.monotonic()
                host.start_velkd()
                harness.wait_until(lambda: instance not in firing(port), bound, "the alert ends", interval=0.05)
                cleared.append(time.monotonic() - again)
                told_at = harness.wait_until(lambda: told(webhook, instance, "resolved"), 2 * bound,
                                             "the resolved notification arrives", interval=0.05)
                resolved.append(told_at[0] - again)
                report += (f"; mtail restarted, firing for {arguments.restart_mtail:g} s; velkd started again: "
                           f"ended {cleared[-1]:.1f} s, resolved notice {resolved[-1]:.1f} s")
            print(report, flush=True)
    with open("/proc/loadavg") as load:
        print(f"scrape {arguments.scrape}, evaluation {arguments.evaluation}, {arguments.rounds} rounds: fired "
              f"{min(fired):.1f} to {max(fired):.1f} s (median {statistics.median(fired):.1f}), notified "
              f"{min(notified):.1f} to {max(notified):.1f} s (median {statistics.median(notified):.1f}); "
              f"load {load.read().split()[0]}")
    if resolved:
        print(f"after the velkd started again: the alert ended {min(cleared):.1f} to {max(cleared):.1f} s, "
              f"the resolved notice arrived {min(resolved):.1f} to {max(resolved):.1f} s")
    return 0


def told(webhook, instance, status):
    """The times at which notifications of VelkdHeartbeatStopped with
    `status` for `instance` arrived."""
    return [arrived for name, host, state, arrived in webhook.received()
            if name == "VelkdHeartbeatStopped" and host == instance and state == status]


if __name__ == "__main__":
    sys.exit(main())
