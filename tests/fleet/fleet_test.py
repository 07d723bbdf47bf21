#!/usr/bin/env python3
"""A small fleet on 127.0.0.1: one real Prometheus, with the shipped example
configuration and rules, scrapes twenty hosts, each a real velkd with a real
mtail in a folder of its own, and sends its alerts to a real Alertmanager,
configured like the shipped example, whose webhook is served by the test.
Three velkd are stopped; VelkdHeartbeatStopped must fire for exactly those
three, within the rule's time plus two scrape intervals of each one's end,
and reach the webhook for exactly those three. Started again, the three beat
once more, and the webhook is told that each alert is resolved.

    fleet_test.py --velkd PATH [unittest arguments]
"""

import pathlib
import re
import signal
import tempfile
import time
import unittest

import alerting
import harness

HOSTS = 20
STOPPED = (3, 10, 16)
SCRAPE_INTERVAL = 1.0
# An alert comes at the latest the rule's time after the last heartbeat,
# plus mtail's poll, one scrape and one evaluation interval: with these,
# within two scrape intervals of the velkd's end.
EVALUATION_INTERVAL = "250ms"
# Alertmanager sends each host's alert at once, and a resolution within 1 s.
ALERT_ROUTE = {"group_wait": "0s", "group_interval": "1s"}
# From the alert firing in Prometheus to its notification, and from the
# restart of a velkd to the notification that its alert is resolved.
NOTIFY_BOUND = 10
RESOLVE_BOUND = 20


def heartbeat_rule_time():
    """Seconds without a heartbeat plus the `for:` of VelkdHeartbeatStopped,
    from the shipped rules."""
    rules = harness.RULES.read_text()
    block = rules[rules.index("- alert: VelkdHeartbeatStopped"):]
    block = block[:block.index("- alert:", 1)]
    silence = int(re.search(r"\)\s*>\s*(\d+)\s*$", block, re.MULTILINE)[1])
    hold = int(re.search(r"^\s*for:\s*(\d+)s\s*$", block, re.MULTILINE)[1])
    return silence + hold


class FleetTest(unittest.TestCase):

    def test_stopped_heartbeats_alert_for_exactly_those_hosts(self):
        # The processes end before the webhook that Alertmanager calls.
        with harness.time_limit(140), tempfile.TemporaryDirectory(prefix="velkd-fleet-") as scratch, \
                alerting.Webhook() as webhook, harness.Processes(scratch) as processes:
            root = pathlib.Path(scratch)
            alertmanager = alerting.start_alertmanager(
                processes, root, alerting.alertmanager_config(root, webhook, ALERT_ROUTE))
            hosts = {}
            for number in range(HOSTS):
                host = harness.Host(processes, root / f"host-{number:02}", f"host-{number:02}")
                hosts[f"127.0.0.1:{host.port}"] = host
            for host in hosts.values():
                host.start_velkd()

            config = alerting.prometheus_config(root, list(hosts), alertmanager, f"{SCRAPE_INTERVAL:g}s",
                                                EVALUATION_INTERVAL, "900ms")
            port = alerting.start_prometheus(processes, root, config)

            def beating():
                result = harness.prometheus_api(port, "/api/v1/query", query="velkd_heartbeats_total > 0")["result"]
                return {sample["metric"]["instance"] for sample in result} == set(hosts)

            harness.wait_until(beating, 30, "every host's heartbeats in Prometheus", interval=0.2)
            # The example keeps velkd's own series and nothing else of mtail's.
            names = harness.prometheus_api(port, "/api/v1/label/__name__/values")
            self.assertIn("velkd_last_heartbeat_timestamp_seconds", names)
            self.assertFalse([name for name in names if name.startswith("mtail_") or name.startswith("go_")])
            self.assertEqual(alerts_named(port, "VelkdHeartbeatStopped"), {})

            # Each velkd writes one more heartbeat after SIGTERM: its end is
            # when it has exited.
            stopped = {}
            chosen = [list(hosts.items())[number] for number in STOPPED]
            for instance, host in chosen:
                host.velkd.send_signal(signal.SIGTERM)

            def ended():
                for instance, host in chosen:
                    if instance not in stopped and host.velkd.poll() is not None:
                        stopped[instance] = time.monotonic()
                        self.assertEqual(host.velkd.returncode, 0, instance)
                return len(stopped) == len(chosen)

            harness.wait_until(ended, 10, "the three velkd end", interval=0.01)
            budget = heartbeat_rule_time() + 2 * SCRAPE_INTERVAL
            late = max(stopped.values()) + budget

            # Watched until every one should fire, then two scrapes more.
            fired = {}
            while time.monotonic() < late + 2 * SCRAPE_INTERVAL:
                now = time.monotonic()
                alerts = alerts_of(port)
                for alert in alerts:
                    instance = alert["labels"].get("instance")
                    name = alert["labels"]["alertname"]
                    self.assertFalse(name == "VelkdHeartbeatStopped" and instance not in stopped,
                                     f"a beating host alerts: {alert}")
                    self.assertFalse(name != "VelkdHeartbeatStopped" and alert["state"] == "firing",
                                     f"another alert fires: {alert}")
                    if name == "VelkdHeartbeatStopped" and alert["state"] == "firing" and instance not in fired:
                        fired[instance] = now - stopped[instance]
                for instance, end in stopped.items():
                    self.assertFalse(instance not in fired and now - end > budget,
                                     f"{instance} not firing {budget:g} s after its velkd ended: {alerts}")
                time.sleep(0.1)
            print(f"VelkdHeartbeatStopped fired {', '.join(f'{delay:.1f}' for delay in fired.values())} s after "
                  f"each velkd ended (bound {budget:g} s)")
            still = alerts_named(port, "VelkdHeartbeatStopped")
            self.assertEqual({instance for instance, alert in still.items() if alert["state"] == "firing"},
                             set(stopped))

            # Each alert reaches the webhook, for those three hosts only.
            def notified(status):
                """{instance: time of its first notification with `status`},
                once there is one for each stopped host."""
                received = webhook.received()
                strays = [item for item in received if item[0] != "VelkdHeartbeatStopped" or item[1] not in stopped]
                self.assertEqual(strays, [], "notifications for other alerts or hosts")
                first = {}
                for name, instance, state, arrived in received:
                    if state == status:
                        first.setdefault(instance, arrived)
                return first if set(first) == set(stopped) else None

            firing = harness.wait_until(lambda: notified("firing"), budget + NOTIFY_BOUND,
                                        "a notification for each stopped host", interval=0.1)

            # Started again, each beats at once, and its alert is resolved.
            restarted = time.monotonic()
            for instance, host in chosen:
                host.start_velkd()
            resolved = harness.wait_until(lambda: notified("resolved"), RESOLVE_BOUND,
                                          "a resolved notification for each restarted host", interval=0.1)
            print(f"webhook: firing {', '.join(f'{firing[i] - stopped[i]:.1f}' for i in stopped)} s after each "
                  f"velkd ended, resolved {', '.join(f'{resolved[i] - restarted:.1f}' for i in stopped)} s after "
                  "the restart")
            self.assertTrue(all(host.velkd.poll() is None for instance, host in chosen), "a restarted velkd ended")


def alerts_of(port):
    return harness.prometheus_api(port, "/api/v1/alerts")["alerts"]


def alerts_named(port, name):
    return {alert["labels"]["instance"]: alert for alert in alerts_of(port)
            if alert["labels"]["alertname"] == name}


if __name__ == "__main__":
    harness.main(needs=("mtail", "prometheus", alerting.ALERTMANAGER))
