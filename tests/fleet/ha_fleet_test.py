#!/usr/bin/env python3
"""A fleet under a pair of Prometheus servers and a cluster of three
Alertmanager peers: one page for each silent host, whichever server or peer
is lost.

Each host is a network namespace of the test's own (netns.py), joined to the
others by a bridge: the built velkd runs in a folder of its own, and a real
mtail with the shipped program reads its velkd.log and listens on the host's
address at Debian's port 3903. In the hub, on its own 127.0.0.1, two
Prometheus servers configured by the shipped example for a pair (replica a
and b) scrape every host with the shipped rules and send to three
Alertmanager peers. The peers run with the arguments of the shipped cluster
example and the shipped alertmanager.yml, and their route ends at a webhook
that the test serves. One after another, on the same fleet:

- a tenth of the velkd end: each of those hosts is paged exactly once, by
  one of the three peers, and no other host is;
- one Prometheus server, and the peer that sent those pages, get SIGKILL;
  then a few more velkd end: each of those is paged exactly once;
- every stopped velkd starts again: each host's alert is told resolved
  exactly once, and nothing fires anew.

A peer waits as many peer timeouts as its place among the peers it counts
alive, then sends unless the notification log shows the notice sent. Each
peer counts on its own: a killed peer keeps its place in each survivor's
view until that survivor finds it dead, and while the survivors' views
differ two of them can hold the same place, flush together and both send.
That is Alertmanager delivering at least once, not a fault of the fleet, so
the test orders its events on what each peer says of itself in its metrics
(alertmanager_cluster_members, alertmanager_peer_position), never on a
sleep: the next case begins only once every live peer counts exactly the
live peers and each has a place of its own, and the killed peer is not
started again. Every view seen is kept, and a notice sent twice is shown
with them. After the last page of each case the test watches for two peer
timeouts and a group_interval more: no notice may come twice. The time from
each stop to its page must lie within what the rules' threshold and `for:`,
the scrape and evaluation intervals and the route's group_wait allow. The
test prints its spread, and the figures for sizing: series a host, each
Prometheus server's resident memory and samples a second, each mtail's
resident memory and CPU, and the run's total resident memory.

With --intervals shipped, the scrapes and evaluations are the shipped
examples', but the peers are 5 s apart instead of 15 s, the route's
group_interval is 15 s instead of 1 min, so that each case is over within a
minute, and its group_wait is 2.5 s instead of 5 s (below). With --intervals
short: 1 s scrapes, 250 ms evaluations, a group_wait of 125 ms, peers 2 s
apart and a group_interval of 5 s, for a developer's run.

Both servers evaluate the shipped rules at the same moments (Prometheus
places a rule group's evaluations by its name and file), so when one
server's alert fires an evaluation after the other's, its copy reaches each
peer at the moment a group_wait of one evaluation interval ends and the
group is first flushed: within a millisecond, for 9 to 11 of the 25 hosts
of the first case, in two runs where the peers logged it. In one run with
the shipped 5 s, the two peers left after the kill then each sent the same
five resolved notices at the same moment, their places settled, as they do
when one peer's timers for those groups lie one peer timeout off the
other's. A group_wait of half an evaluation interval keeps every copy clear
of the first flush.

A peer learns what another sent from the gossip, datagrams that a loaded
host can drop: in one run of 250 hosts on a machine busy with other work,
the third peer sent two of the first case's 25 pages again, one wait of its
turn after the first peer had sent them, its places settled. The peers
here exchange their whole state each second (--cluster.pushpull-interval,
1 min by default), so that a lost datagram leaves none unaware past its
turn.

    ha_fleet_test.py --velkd PATH --hosts N --intervals shipped|short [unittest arguments]

Needs root, for the namespaces; skipped without it.
"""

import argparse
import contextlib
import dataclasses
import json
import os
import pathlib
import re
import signal
import statistics
import sys
import tempfile
import time
import unittest
import urllib.parse

import alerting
import fleet_test
import harness
import netns

# The hub's 10.x.0.0/16; it never leaves the test's bridge.
HUB_OCTET = 77
MTAIL_PORT = 3903
# mtail's own default: how often it reads velkd.log.
MTAIL_POLL = 0.25
# In the hub, every port is free: the namespace is the test's own.
PROMETHEUS_PORTS = {"a": 9090, "b": 9091}
WEB_PORTS = (9093, 9193, 9293)
CLUSTER_PORTS = (9094, 9194, 9294)
# Room for a loaded machine on top of what the intervals allow.
SLACK = 3.0


@dataclasses.dataclass(frozen=True)
class Intervals:
    scrape: float
    evaluation: float
    # Route times and cluster flags given values other than the shipped ones.
    route: dict
    cluster: dict


# A peer other than the first flushes a group, waits its turn and then
# sends what it saw at the flush unless the notification log says it was
# sent. An alert that ends during that wait, and is told resolved by the
# first peer's next flush, is told firing again by the waiting one: so the
# route's group_interval stays above two peer timeouts, as the shipped 1 min
# and 15 s do, and as the shorter ones here do too.
INTERVALS = {
    "shipped": Intervals(5, 5, {"group_wait": "2500ms", "group_interval": "15s"},
                         {"peer-timeout": "5s", "pushpull-interval": "1s"}),
    "short": Intervals(1, 0.25, {"group_wait": "125ms", "group_interval": "5s"},
                       {"peer-timeout": "2s", "pushpull-interval": "1s"}),
}

# From the command line (main()).
HOSTS = None
TIMES = None


def seconds(text):
    """The seconds of a Prometheus duration such as "250ms", "5s" or "1m"."""
    match = re.fullmatch(r"(\d+(?:\.\d+)?)(ms|s|m|h)", text)
    return float(match[1]) * {"ms": 0.001, "s": 1, "m": 60, "h": 3600}[match[2]]


def duration(value):
    return f"{int(value * 1000)}ms"


class Host:
    """A host in its namespace: a folder with mtail tailing its velkd.log on
    the host's address, and a velkd once start_velkd() is called."""

    def __init__(self, processes, folder, namespace):
        self.processes, self.folder, self.namespace = processes, folder, namespace
        self.name, self.address = namespace.name, namespace.address
        self.instance = f"{self.address}:{MTAIL_PORT}"
        folder.mkdir()
        log = folder / "velkd.log"
        # mtail tails only the files it finds at its start.
        log.touch()
        self.mtail = processes.start(f"{self.name}-mtail", namespace.argv([
            "mtail", "--progs", harness.MTAIL_PROGRAMS, "--logs", log, "--address", self.address,
            "--port", MTAIL_PORT, "--logtostderr"]), cwd=folder)
        self.velkd, self.velkd_starts = None, 0

    def start_velkd(self):
        self.velkd_starts += 1
        self.velkd = self.processes.start(f"{self.name}-velkd-{self.velkd_starts}",
                                          self.namespace.argv([harness.VELKD, "-r"]), cwd=self.folder)

    def heartbeats(self):
        """velkd_heartbeats_total on the host's mtail, None while it does not
        answer."""
        with contextlib.suppress(OSError):
            return harness.heartbeats(harness.parse_metrics(
                harness.http_get(MTAIL_PORT, "/metrics", timeout=2, host=self.address)))
        return None


def wait_for_each(items, condition, timeout, what):
    """Waits until condition(item) has held for each of `items`, trying each
    only until it has."""
    pending = list(items)

    def done():
        pending[:] = [item for item in pending if not condition(item)]
        return not pending

    try:
        harness.wait_until(done, timeout, what, interval=0.2)
    except harness.velkd_process.WaitExpired as expired:
        raise harness.velkd_process.WaitExpired(f"{expired}: {len(pending)} of {len(items)} not yet") from None


def proc_status(pid, field):
    """A field of /proc/PID/status in kB, such as VmRSS; 0 once it has gone."""
    with contextlib.suppress(FileNotFoundError, ProcessLookupError):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(f"{field}:"):
                    return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def samples_appended(port):
    return head_metric(port, "prometheus_tsdb_head_samples_appended_total")


def api_v2(port, path):
    """The JSON of an answer of Alertmanager's API."""
    return json.loads(harness.http_get(port, path))


def spread(values, unit=""):
    return (f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f}{unit} "
            "(min / median / max)")


class PairAndClusterTest(unittest.TestCase):
    maxDiff = None

    def test_one_page_a_silent_host_through_a_lost_server_and_peer(self):
        stopped_count, more_count = max(3, HOSTS // 10), max(2, HOSTS // 50)
        with harness.time_limit(570), tempfile.TemporaryDirectory(prefix="velkd-ha-fleet-") as scratch, \
                harness.Processes(scratch, tails=False) as processes:
            root = pathlib.Path(scratch)
            started = time.monotonic()
            network = netns.Network(processes, HUB_OCTET, HOSTS)
            hosts = [Host(processes, root / namespace.name, namespace) for namespace in network.hosts]
            # The servers end before the webhook, and both before the hosts.
            with network.enter_hub(), alerting.Webhook() as webhook, harness.Processes(scratch) as servers:
                self.run_cases(root, hosts, webhook, servers, processes, stopped_count, more_count, started)

    def run_cases(self, root, hosts, webhook, servers, processes, stopped_count, more_count, started):
        wait_for_each(hosts, lambda host: host.heartbeats() is not None, 60, "every mtail answers")
        for host in hosts:
            host.start_velkd()
        wait_for_each(hosts, lambda host: (host.heartbeats() or 0) > 0, 60, "every velkd beats")

        # The three peers, each with the shipped configuration and cluster arguments.
        config = alerting.alertmanager_config(root, webhook, TIMES.route)
        route = {key: seconds(re.search(rf"^\s*{key}:\s*(\S+)", config.read_text(), re.MULTILINE)[1])
                 for key in ("group_wait", "group_interval")}
        peers = {}
        for number, port in enumerate(WEB_PORTS, 1):
            arguments = alerting.cluster_arguments(number, CLUSTER_PORTS, TIMES.cluster)
            peers[port] = servers.start(f"alertmanager-{number}", [
                alerting.ALERTMANAGER, f"--config.file={config}", f"--storage.path={root / f'alertmanager-{number}'}",
                f"--web.listen-address=127.0.0.1:{port}", *arguments], cwd=root)
        peer_timeout = seconds(next(argument.split("=", 1)[1] for argument in arguments
                                    if argument.startswith("--cluster.peer-timeout=")))
        self.assertGreater(route["group_interval"], 2 * peer_timeout, "a resolved alert could be told firing again")
        off_beat = route["group_wait"] / TIMES.evaluation % 1
        self.assertTrue(0.25 <= off_beat <= 0.75, "a server's copy of an alert could reach a group at its first flush")
        for port in WEB_PORTS:
            alerting.wait_ready(port, 30, f"Alertmanager on {port}")

        cluster = alerting.Cluster(WEB_PORTS, started)
        harness.wait_until(lambda: all(api_v2(port, "/api/v2/status")["cluster"]["status"] == "ready"
                                       for port in WEB_PORTS) and cluster.settled(), 60,
                           "the three peers are one cluster, each in a place of its own", interval=0.2)

        # The pair.
        instances = {host.instance: host for host in hosts}
        prometheus = {}
        for replica, port in PROMETHEUS_PORTS.items():
            folder = root / f"prometheus-{replica}"
            folder.mkdir()
            path = alerting.prometheus_pair_config(folder, replica, list(instances), WEB_PORTS,
                                                   f"{TIMES.scrape:g}s", duration(TIMES.evaluation),
                                                   duration(TIMES.scrape * 0.8))
            prometheus[replica] = servers.start(f"prometheus-{replica}", [
                "prometheus", f"--config.file={path}", f"--storage.tsdb.path={folder / 'tsdb'}",
                f"--web.listen-address=127.0.0.1:{port}"], cwd=folder)
        for replica, port in PROMETHEUS_PORTS.items():
            alerting.wait_ready(port, 60, f"Prometheus {replica}")

            def beating():
                result = harness.prometheus_api(port, "/api/v1/query", query="velkd_heartbeats_total > 0")["result"]
                return {sample["metric"]["instance"] for sample in result} == set(instances)

            harness.wait_until(beating, 60, f"every host's heartbeats in Prometheus {replica}", interval=0.5)
        for port in PROMETHEUS_PORTS.values():
            self.assertEqual(heartbeat_alerts(port), {}, "a host alerts before any velkd stopped")
        ready = time.monotonic()
        print(f"{HOSTS} hosts, two Prometheus servers and three Alertmanager peers ready after "
              f"{ready - started:.0f} s", flush=True)

        sizing = Sizing(hosts, prometheus, servers, processes)
        silence, hold = heartbeat_rule_times()
        # The earliest: the last heartbeat's time is kept in whole seconds, so
        # the threshold can be passed up to 1 s early; the latest: mtail's
        # read, a scrape, an evaluation to see it and the `for:` rounded up
        # to whole evaluations.
        earliest = silence + hold - 1 + route["group_wait"] - 0.5
        latest = MTAIL_POLL + silence + hold + TIMES.scrape + 2 * TIMES.evaluation + route["group_wait"] + SLACK
        # A second notice comes one or two peer timeouts after a flush.
        watch = 2 * peer_timeout + route["group_interval"] + 2 * TIMES.evaluation + SLACK
        silent = {}

        def check_notifications():
            """{(instance, status): [(arrival, sender), ...]} of every alert
            notified, after checking that it is VelkdHeartbeatStopped for a
            host that was silent and that none came twice."""
            told = {}
            cluster.look()
            for name, instance, status, arrived, sender in webhook.received_from():
                self.assertEqual(name, "VelkdHeartbeatStopped", f"another alert was notified: {instance}")
                self.assertIn(instance, silent, f"a beating host was paged ({status})")
                told.setdefault((instance, status), []).append((arrived, sender))
            twice = {key: [(f"{arrived - started:.3f} s", sender) for arrived, sender in value]
                     for key, value in told.items() if len(value) > 1}
            self.assertEqual(twice, {}, f"notified more than once; the peers' views: {cluster.told()}")
            return told

        def stop_and_page(chosen, late, what):
            """Ends the velkd of `chosen`, waits for each one's page and then
            `watch` s more; returns {instance: stop to page}."""
            ended = {}
            for host in chosen:
                host.velkd.send_signal(signal.SIGTERM)

            def all_ended():
                for host in chosen:
                    if host.instance not in ended and host.velkd.poll() is not None:
                        ended[host.instance] = time.monotonic()
                        self.assertEqual(host.velkd.returncode, 0, host.name)
                return len(ended) == len(chosen)

            harness.wait_until(all_ended, 10, f"the {len(chosen)} velkd end", interval=0.01)
            silent.update(ended)
            harness.wait_until(lambda: all((instance, "firing") in check_notifications() for instance in ended),
                               late, f"a page for each of the {what}", interval=0.1)
            watch_end = time.monotonic() + watch
            while time.monotonic() < watch_end:
                check_notifications()
                time.sleep(0.2)
            told = check_notifications()
            delays = {instance: told[(instance, "firing")][0][0] - end for instance, end in ended.items()}
            early = {instance: delay for instance, delay in delays.items() if delay < earliest}
            self.assertEqual(early, {}, f"paged sooner than {earliest:g} s after the stop")
            return delays, told

        # First case: a tenth of the hosts go silent. Each case begins with
        # the peers settled: no two wait the same time.
        harness.wait_until(cluster.settled, 60, "the three peers are settled again", interval=0.1)
        first = hosts[::len(hosts) // stopped_count][:stopped_count]
        delays, told = stop_and_page(first, latest, f"{len(first)} stopped hosts")
        print(f"{len(first)} velkd stopped: each paged once, {spread(list(delays.values()), ' s')} after its "
              f"stop (bounds {earliest:g} to {latest:g} s)", flush=True)
        figures = sizing.measure()
        senders = [told[(host.instance, "firing")][0][1] for host in first]
        sender = max(set(senders), key=senders.count)

        # Second case: a server and the peer that sent are lost; once each
        # peer left has found that peer dead, a few more go silent.
        lost_port = urllib.parse.urlsplit(sender).port
        lost_peer = peers[lost_port]
        for process in (prometheus["a"], lost_peer):
            process.send_signal(signal.SIGKILL)
            process.wait(10)
        killed = time.monotonic()
        cluster.lose(lost_port)
        harness.wait_until(cluster.settled, 60, f"each peer left counts the two, each in a place of its own, "
                           f"after {lost_peer.name} was killed", interval=0.1)
        print(f"Prometheus a and {lost_peer.name}, which had sent those pages, killed: the two peers left "
              f"counted only each other {time.monotonic() - killed:.1f} s later", flush=True)
        others = [host for host in hosts if host not in first]
        more = others[::len(others) // more_count][:more_count]
        failover, told = stop_and_page(more, latest, f"{len(more)} more stopped hosts")
        print(f"{len(more)} more velkd stopped: each paged once, {spread(list(failover.values()), ' s')} after "
              f"its stop", flush=True)
        delays.update(failover)
        self.assertFalse([delay for delay in delays.values() if delay > latest],
                         f"a page later than {latest:g} s: {delays}")

        # Third case: every silent host beats again.
        harness.wait_until(cluster.settled, 60, "the two peers are settled again", interval=0.1)

        restarted = time.monotonic()
        for host in first + more:
            host.start_velkd()
        resolve_bound = 1 + MTAIL_POLL + TIMES.scrape + 2 * TIMES.evaluation + route["group_interval"] + SLACK
        harness.wait_until(lambda: all((instance, "resolved") in check_notifications() for instance in silent),
                           resolve_bound, "a resolved notice for each host", interval=0.1)
        resolved_at = time.monotonic()
        while time.monotonic() < resolved_at + watch:
            check_notifications()
            time.sleep(0.2)
        told = check_notifications()
        self.assertEqual(set(told), {(instance, status) for instance in silent for status in ("firing", "resolved")})
        self.assertEqual(heartbeat_alerts(PROMETHEUS_PORTS["b"]), {}, "an alert is still pending or firing")
        for port, peer in peers.items():
            if peer is not lost_peer:
                self.assertEqual(api_v2(port, "/api/v2/alerts"), [],
                                 f"{peer.name} still holds an alert")
        self.assertTrue(all(host.velkd.poll() is None for host in hosts), "a velkd ended")
        resolved = [told[(instance, "resolved")][0][0] - restarted for instance in silent]
        print(f"{len(silent)} velkd started again: each resolved once, {spread(resolved, ' s')} after the "
              f"restart; nothing fired anew in {watch:g} s", flush=True)
        print(f"stop to page, all {len(delays)}: {spread(list(delays.values()), ' s')}; the rules and intervals "
              f"allow {earliest:g} to {latest:g} s")
        figures.report()
        # A peer that ends waits up to 10 s to leave a cluster whose other
        # peers are leaving too: nothing is left to send.
        servers.stop(*peers.values(), timeout=1)
        with open("/proc/loadavg") as load:
            print(f"{HOSTS} hosts, scrapes every {TIMES.scrape:g} s: {time.monotonic() - started:.0f} s in all on "
                  f"{len(os.sched_getaffinity(0))} cores, load {load.read().split()[0]}")


def heartbeat_rule_times():
    """The threshold and the `for:` of VelkdHeartbeatStopped, in seconds."""
    total = fleet_test.heartbeat_rule_time()
    rules = harness.RULES.read_text()
    block = rules[rules.index("- alert: VelkdHeartbeatStopped"):]
    hold = int(re.search(r"^\s*for:\s*(\d+)s\s*$", block, re.MULTILINE)[1])
    return total - hold, hold


def heartbeat_alerts(port):
    return {alert["labels"]["instance"]: alert["state"] for alert in fleet_test.alerts_of(port)
            if alert["labels"]["alertname"] == "VelkdHeartbeatStopped"}


class Sizing:
    """Figures for sizing, over one window of the run: from the start, every
    host beating and scraped, to measure()."""

    def __init__(self, hosts, prometheus, servers, processes):
        self.hosts, self.prometheus, self.groups = hosts, prometheus, (processes, servers)
        self.start = time.monotonic()
        self.samples = {replica: samples_appended(port) for replica, port in PROMETHEUS_PORTS.items()}
        self.cpu = {host.name: cpu_seconds(host.mtail.pid) for host in hosts}
        result = harness.prometheus_api(PROMETHEUS_PORTS["b"], "/api/v1/query",
                                        query='count by (instance) ({job="velkd"})')["result"]
        self.series = sorted(int(sample["value"][1]) for sample in result)
        self.head = {replica: head_metric(port, "prometheus_tsdb_head_series") for replica, port in
                     PROMETHEUS_PORTS.items()}

    def measure(self):
        """Ends the window: every figure is taken now."""
        self.elapsed = time.monotonic() - self.start
        self.rate = {replica: (samples_appended(port) - self.samples[replica]) / self.elapsed
                     for replica, port in PROMETHEUS_PORTS.items()}
        self.prometheus_rss = {replica: proc_status(process.pid, "VmRSS")
                               for replica, process in self.prometheus.items()}
        self.mtail_rss = [proc_status(host.mtail.pid, "VmRSS") for host in self.hosts]
        self.mtail_cpu = [(cpu_seconds(host.mtail.pid) - self.cpu[host.name]) / self.elapsed for host in self.hosts]
        self.velkd_rss = [proc_status(host.velkd.pid, "VmRSS") for host in self.hosts if host.velkd.poll() is None]
        running = [os.getpid()] + [process.pid for group in self.groups for process in group.running
                                   if process.poll() is None]
        self.total_rss = sum(proc_status(pid, "VmRSS") for pid in running)
        self.total_pss = sum(pss(pid) for pid in running)
        self.processes = len(running)
        return self

    def report(self):
        print(f"sizing, over {self.elapsed:.0f} s with {len(self.hosts)} hosts: series a host "
              f"{self.series[0]} to {self.series[-1]} ({len(self.series)} hosts counted); head series "
              f"{', '.join(f'{replica} {count:.0f}' for replica, count in self.head.items())}")
        for replica in PROMETHEUS_PORTS:
            print(f"Prometheus {replica}: {self.prometheus_rss[replica] / 1024:.0f} MiB resident, "
                  f"{self.rate[replica]:.0f} samples/s")
        print(f"mtail, each: {spread([rss / 1024 for rss in self.mtail_rss], ' MiB')} resident; CPU "
              f"{spread([cpu * 100 for cpu in self.mtail_cpu], ' % of a core')}")
        print(f"velkd, each: {statistics.median(self.velkd_rss) / 1024:.1f} MiB resident (median)")
        print(f"the run's {self.processes} processes: {self.total_rss / 1024 ** 2:.2f} GiB resident in all "
              f"({self.total_pss / 1024 ** 2:.2f} GiB with each shared page counted once)")


def head_metric(port, name):
    """A metric of the head block that Prometheus on `port` exports about
    itself, summed over its labels (the samples' types)."""
    samples = harness.parse_metrics(harness.http_get(port, "/metrics"), name)
    return sum(value for (metric, labels), value in samples.items() if metric == name)


def pss(pid):
    """The proportional set size of `pid` in kB; 0 once it has gone."""
    with contextlib.suppress(FileNotFoundError, ProcessLookupError):
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    return 0


def main():
    global HOSTS, TIMES
    parser = argparse.ArgumentParser()
    parser.add_argument("--hosts", type=int, required=True)
    parser.add_argument("--intervals", choices=INTERVALS, required=True)
    arguments, rest = parser.parse_known_args()
    HOSTS, TIMES = arguments.hosts, INTERVALS[arguments.intervals]
    if os.geteuid() != 0:
        print("SKIP: the hosts' network namespaces need root")
        sys.exit(harness.SKIPPED)
    sys.argv = [sys.argv[0], *rest]
    harness.main(needs=("mtail", "prometheus", alerting.ALERTMANAGER, "ip", "unshare", "nsenter"))


if __name__ == "__main__":
    main()
