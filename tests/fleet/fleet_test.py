#!/usr/bin/env python3
"""On 127.0.0.1, real velkd hosts, each with a real mtail in a folder of its
own, scraped by one real Prometheus with the shipped example configuration
and rules, which sends its alerts to a real Alertmanager, configured like the
shipped example, whose webhook is served by the test.

FleetTest: twenty hosts. Three velkd are stopped; VelkdHeartbeatStopped must
fire for exactly those three, within the rule's time plus two scrape
intervals of each one's end, and reach the webhook for exactly those three.
Started again, the three beat once more, and the webhook is told that each
alert is resolved.

SilentHostTest: hosts whose velkd is silent keep their alert while their
mtail restarts, until velkd beats again.

    fleet_test.py --velkd PATH [unittest arguments]
"""

import contextlib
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
# A host that is scraped and silent alerts within this time of the first
# scrape that shows it silent.
SEEN_BOUND = 30


def heartbeat_rule_time():
    """Seconds without a heartbeat plus the `for:` of VelkdHeartbeatStopped,
    from the shipped rules."""
    rules = harness.RULES.read_text()
    block = rules[rules.index("- alert: VelkdHeartbeatStopped"):]
    block = block[:block.index("- alert:", 1)]
    silence = int(re.search(r"\)\s*>\s*(\d+)\s*$", block, re.MULTILINE)[1])
    hold = int(re.search(r"^\s*for:\s*(\d+)s\s*$", block, re.MULTILINE)[1])
    return silence + hold


@contextlib.contextmanager
def alerted_fleet(seconds, prefix):
    """What a test needs before its hosts, all of it gone when the with block
    is left: a time limit of `seconds`, a scratch folder, the processes, the
    webhook, and an Alertmanager routed to it by ALERT_ROUTE. Yields (folder,
    processes, webhook, Alertmanager's port)."""
    # The processes end before the webhook that Alertmanager calls.
    with harness.time_limit(seconds), tempfile.TemporaryDirectory(prefix=prefix) as scratch, \
            alerting.Webhook() as webhook, harness.Processes(scratch) as processes:
        root = pathlib.Path(scratch)
        alertmanager = alerting.start_alertmanager(
            processes, root, alerting.alertmanager_config(root, webhook, ALERT_ROUTE))
        yield root, processes, webhook, alertmanager


class FleetTest(unittest.TestCase):

    def test_stopped_heartbeats_alert_for_exactly_those_hosts(self):
        with alerted_fleet(140, "velkd-fleet-") as (root, processes, webhook, alertmanager):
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


class SilentHostTest(unittest.TestCase):
    """Hosts whose velkd is silent while their mtail restarts: a restarted
    mtail has counted no heartbeat and exports no time of a last one, as if
    the host had never beaten. Two silent hosts, one whose velkd beat and was
    stopped, one whose velkd is up but has never beaten (its velklog.txt on a
    full disk, so its start failed), and a beating host beside them; then
    every mtail restarts on its port. VelkdHeartbeatStopped fires for the two
    silent hosts, stays firing through the restarts, and is resolved only once
    their velkd beats again; the beating host never alerts."""

    def test_the_alert_stays_through_restarts_of_mtail_until_velkd_beats(self):
        with alerted_fleet(150, "velkd-silent-") as (root, processes, webhook, alertmanager):
            hosts = {name: harness.Host(processes, root / name, name) for name in ("beating", "stopped", "disk-full")}
            (hosts["disk-full"].folder / "velklog.txt").symlink_to("/dev/full")
            for host in hosts.values():
                host.start_velkd()
            instances = {name: f"127.0.0.1:{host.port}" for name, host in hosts.items()}
            silent = {instances["stopped"], instances["disk-full"]}
            config = alerting.prometheus_config(root, list(instances.values()), alertmanager,
                                                f"{SCRAPE_INTERVAL:g}s", EVALUATION_INTERVAL, "900ms")
            port = alerting.start_prometheus(processes, root, config)

            fired = {}

            def firing():
                """The instances for which VelkdHeartbeatStopped fires; the
                first time each was seen firing goes into `fired`."""
                now = time.monotonic()
                current = {instance for instance, alert in alerts_named(port, "VelkdHeartbeatStopped").items()
                           if alert["state"] == "firing"}
                self.assertNotIn(instances["beating"], current, "the beating host alerts")
                for instance in current:
                    fired.setdefault(instance, now)
                return current

            def scraped_since(wall_time):
                """True once Prometheus has scraped every host's mtail with
                success since `wall_time` (time.time())."""
                result = harness.prometheus_api(port, "/api/v1/query", query=(
                    f'up{{job="velkd"}} == 1 and timestamp(up{{job="velkd"}}) > {wall_time}'))["result"]
                return {sample["metric"]["instance"] for sample in result} == set(instances.values())

            def notified(status):
                """{instance: arrival of its first notification with `status`},
                once both silent hosts have one."""
                first = {}
                for name, instance, state, arrived in webhook.received():
                    if name == "VelkdHeartbeatStopped":
                        self.assertIn(instance, silent, "a notification for the beating host")
                        if state == status:
                            first.setdefault(instance, arrived)
                return first if set(first) == silent else None

            # The host that never beat is silent from its first scrape on.
            harness.wait_until(lambda: scraped_since(0), 30, "every host scraped", interval=0.1)
            seen = time.monotonic()
            harness.wait_until(lambda: instances["disk-full"] in firing(), SEEN_BOUND,
                               "the alert for the host that never beat", interval=0.1)

            def beating():
                result = harness.prometheus_api(port, "/api/v1/query", query="velkd_heartbeats_total > 0")["result"]
                return {sample["metric"]["instance"] for sample in result} == {instances["beating"],
                                                                               instances["stopped"]}

            harness.wait_until(beating, 30, "the heartbeats of two hosts in Prometheus", interval=0.1)
            self.assertEqual(processes.stop(hosts["stopped"].velkd), 0)
            stopped = time.monotonic()
            budget = heartbeat_rule_time() + 2 * SCRAPE_INTERVAL
            harness.wait_until(lambda: firing() == silent, budget, "the alert for the stopped host", interval=0.1)
            harness.wait_until(lambda: notified("firing"), NOTIFY_BOUND, "a notification for each silent host",
                               interval=0.1)

            # Every mtail restarts; the two alerts stay, through the scrapes
            # that fail while mtail is down and those of the new mtail, until
            # the new ones have been scraped for longer than the rule's time.
            restarted, restarting = time.time(), time.monotonic()
            for host in hosts.values():
                host.restart_mtail()

            def held():
                self.assertEqual(firing(), silent, "an alert of a silent host ended")
                self.assertIsNone(notified("resolved"), "a silent host's alert was told resolved")
                return scraped_since(restarted)

            harness.wait_until(held, 30, "every restarted mtail scraped", interval=0.1)
            hold_end = time.monotonic() + heartbeat_rule_time()
            while time.monotonic() < hold_end:
                held()
                time.sleep(0.1)

            # Beating again: started anew, or started on a disk with room.
            # Until now every check above held: the alerts end here.
            again = time.monotonic()
            hosts["stopped"].start_velkd()
            self.assertEqual(processes.stop(hosts["disk-full"].velkd), 1)
            (hosts["disk-full"].folder / "velklog.txt").unlink()
            hosts["disk-full"].start_velkd()
            resolved = harness.wait_until(lambda: notified("resolved"), RESOLVE_BOUND,
                                          "a resolved notification for each silent host", interval=0.1)
            self.assertEqual(firing(), set())
            self.assertTrue(all(host.velkd.poll() is None for host in hosts.values()), "a velkd ended")
            print(f"VelkdHeartbeatStopped fired {fired[instances['disk-full']] - seen:.1f} s after the host that "
                  f"never beat was first scraped, {fired[instances['stopped']] - stopped:.1f} s after the stop; "
                  f"stayed {again - restarting:.1f} s after the mtail restarts; resolved "
                  f"{', '.join(f'{arrived - again:.1f}' for arrived in resolved.values())} s after each velkd "
                  "started again (webhook)")


def alerts_of(port):
    return harness.prometheus_api(port, "/api/v1/alerts")["alerts"]


def alerts_named(port, name):
    return {alert["labels"]["instance"]: alert for alert in alerts_of(port)
            if alert["labels"]["alertname"] == name}


if __name__ == "__main__":
    harness.main(needs=("mtail", "prometheus", alerting.ALERTMANAGER))
