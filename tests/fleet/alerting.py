"""Where the fleet's alerts go: a real Alertmanager (Debian's
prometheus-alertmanager) on a free port of 127.0.0.1, configured like the
shipped example, or a cluster of peers and what each says of its cluster,
and a webhook receiver that the test serves itself.
"""

import contextlib
import http.server
import json
import shlex
import socket
import threading
import time

import harness

ALERTMANAGER = "prometheus-alertmanager"
ALERTMANAGER_EXAMPLE = harness.SOURCE_DIR / "contrib" / "prometheus" / "velkd-alertmanager.yml"
# The examples for a pair of Prometheus servers and a cluster of three peers.
PAIR_EXAMPLE = harness.SOURCE_DIR / "contrib" / "prometheus" / "velkd-scrape-ha.yml.in"
CLUSTER_EXAMPLE = harness.SOURCE_DIR / "contrib" / "prometheus" / "velkd-alertmanager-cluster"


class _Server(http.server.ThreadingHTTPServer):
    # Room for every connection that a burst of notifications opens at once.
    # With the default of 5 the kernel drops the others' handshakes, and each
    # such sender tries again a second or more later (TCP's retransmission):
    # a notice that arrives later than the cluster's peer timeout is sent by
    # the next peer too.
    request_queue_size = socket.SOMAXCONN


class Webhook:
    """An HTTP server on a free port of 127.0.0.1 that keeps every alert of
    every notification POSTed to it, as (alertname, instance, status, time
    of arrival on the monotonic clock), in order of arrival, with the
    external URL of the Alertmanager that sent it. It takes each connection
    at once, as a receiver should. Use it as a with block: the server is
    shut down when the block is left, however it is left."""

    def __init__(self):
        self.notifications = []
        self._lock = threading.Lock()
        webhook = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                arrived = time.monotonic()
                notification = json.loads(body)
                with webhook._lock:
                    for alert in notification["alerts"]:
                        labels = alert["labels"]
                        webhook.notifications.append((labels["alertname"], labels.get("instance"), alert["status"],
                                                      arrived, notification["externalURL"]))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *arguments):
                pass

        self._server = _Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, name="webhook", daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, kind, error, trace):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(10)
        return False

    def received(self):
        """(alertname, instance, status, arrival) of each alert received."""
        with self._lock:
            return [notification[:4] for notification in self.notifications]

    def received_from(self):
        """(alertname, instance, status, arrival, sender's external URL) of
        each alert received."""
        with self._lock:
            return list(self.notifications)


class Cluster:
    """The own views of their cluster of the live peers, on `ports` of
    127.0.0.1, from each one's metrics: the peers it counts alive
    (alertmanager_cluster_members) and its place among them
    (alertmanager_peer_position), which is how many peer timeouts it waits
    before it sends. look() keeps every view that changed, with its time,
    and told() lists them from the monotonic time `started`, for a failure
    to show."""

    def __init__(self, ports, started):
        self.ports, self.started = list(ports), started
        self.views, self.history = {}, []

    def look(self):
        for port in self.ports:
            samples = harness.parse_metrics(harness.http_get(port, "/metrics"), "alertmanager_")
            view = (int(samples[("alertmanager_cluster_members", ())]),
                    int(samples[("alertmanager_peer_position", ())]))
            if self.views.get(port) != view:
                self.views[port] = view
                self.history.append((time.monotonic(), port, view))
        return self.views

    def settled(self):
        """Whether every live peer counts exactly the live peers and each has
        a place of its own: then no two wait the same time."""
        views = self.look()
        return (all(views[port][0] == len(self.ports) for port in self.ports)
                and sorted(views[port][1] for port in self.ports) == list(range(len(self.ports))))

    def lose(self, port):
        """The peer on `port` is gone: the others are to stop counting it."""
        self.ports.remove(port)
        del self.views[port]

    def told(self):
        return "; ".join(f"{when - self.started:.2f} s: {port} counts {members}, place {place}"
                         for when, port, (members, place) in self.history)


def replace_once(path, config, replacements):
    """`config`, the text of `path`, with each old text, found exactly once,
    replaced by its new one."""
    for old, new in replacements:
        if config.count(old) != 1:
            raise AssertionError(f"{path} no longer has {old!r} once")
        config = config.replace(old, new)
    return config


def _scrape_replacements(folder, targets, scrape, evaluation, timeout):
    """What an example Prometheus configuration needs replaced to scrape
    `targets` with the given intervals ("5s", "250ms") and the shipped rules:
    the host list is written into `folder`."""
    hosts = folder / "hosts.yml"
    hosts.write_text(json.dumps([{"targets": targets}]))
    return [("evaluation_interval: 5s", f"evaluation_interval: {evaluation}"),
            ("scrape_interval: 5s", f"scrape_interval: {scrape}"),
            ("scrape_timeout: 4s", f"scrape_timeout: {timeout}"),
            ("@VELK_PROMETHEUS_DIR@/velkd-rules.yml", str(harness.RULES)),
            ("/etc/prometheus/velkd-hosts.yml", str(hosts))]


def prometheus_config(folder, targets, alertmanager_port, scrape, evaluation, timeout):
    """The shipped example scrape configuration with the given intervals
    ("5s", "250ms"), scraping `targets`, with the shipped rules, and sending
    to the Alertmanager on `alertmanager_port`."""
    replacements = _scrape_replacements(folder, targets, scrape, evaluation, timeout)
    replacements.append(('targets: ["127.0.0.1:9093"]', f'targets: ["127.0.0.1:{alertmanager_port}"]'))
    config = replace_once(harness.SCRAPE_EXAMPLE, harness.SCRAPE_EXAMPLE.read_text(), replacements)
    path = folder / "prometheus.yml"
    path.write_text(config)
    return path


def prometheus_pair_config(folder, replica, targets, alertmanager_ports, scrape, evaluation, timeout):
    """The shipped example for a pair of servers, as the server `replica`
    ("a" or "b") of the pair has it: with the given intervals, scraping
    `targets` with the shipped rules, and sending to the three Alertmanager
    peers on `alertmanager_ports` of 127.0.0.1. The file is written into
    `folder`, which is this server's own."""
    replacements = _scrape_replacements(folder, targets, scrape, evaluation, timeout)
    replacements.append(("replica: a", f"replica: {replica}"))
    replacements += [(f"alertmanager-{number}.example.org:9093", f"127.0.0.1:{port}")
                     for number, port in enumerate(alertmanager_ports, 1)]
    config = replace_once(PAIR_EXAMPLE, PAIR_EXAMPLE.read_text(), replacements)
    path = folder / "prometheus.yml"
    path.write_text(config)
    return path


def cluster_arguments(number, cluster_ports, timing):
    """The arguments of the shipped example cluster peer, as peer `number`
    (1 to 3) has them: its cluster port and its peers' on 127.0.0.1 (the
    ports on `cluster_ports`), with the flags of `timing` ({"peer-timeout":
    "5s"}) given other values, and those of them that it lacks added."""
    line = next(line for line in CLUSTER_EXAMPLE.read_text().splitlines() if line.startswith("ARGS="))
    # The value unquoted, then split into words as the unit's $ARGS is.
    arguments = " ".join(shlex.split(line[len("ARGS="):])).split()
    replacements = {"0.0.0.0:9094": f"127.0.0.1:{cluster_ports[number - 1]}"}
    replacements.update({f"alertmanager-{peer}.example.org:9094": f"127.0.0.1:{port}"
                         for peer, port in enumerate(cluster_ports, 1)})
    result = []
    given = set()
    for argument in arguments:
        flag, value = argument.split("=", 1)
        name = flag.removeprefix("--cluster.")
        if name in timing:
            value = timing[name]
            given.add(name)
        else:
            value = replacements.get(value, value)
        result.append(f"{flag}={value}")
    result += [f"--cluster.{name}={value}" for name, value in timing.items() if name not in given]
    return result


def alertmanager_config(folder, webhook, timing):
    """The shipped example, sending to `webhook`, with the route's times
    replaced by `timing` ({"group_wait": "0s", ...})."""
    config = ALERTMANAGER_EXAMPLE.read_text()
    replacements = [("url: http://127.0.0.1:5001/velkd", f"url: http://127.0.0.1:{webhook.port}/velkd")]
    for key, value in timing.items():
        line = next((line for line in config.splitlines() if line.strip().startswith(f"{key}:")), None)
        if line is None:
            raise AssertionError(f"{ALERTMANAGER_EXAMPLE} has no {key}")
        replacements.append((line, line.split(":")[0] + f": {value}"))
    config = replace_once(ALERTMANAGER_EXAMPLE, config, replacements)
    path = folder / "alertmanager.yml"
    path.write_text(config)
    return path


def start_alertmanager(processes, folder, config):
    """Alertmanager on a free port of 127.0.0.1, with its state in `folder`
    and no cluster port; returns its port once it is ready."""
    alertmanager = processes.start("alertmanager", [
        ALERTMANAGER, f"--config.file={config}", f"--storage.path={folder / 'alertmanager'}",
        "--web.listen-address=127.0.0.1:0", "--cluster.listen-address="], cwd=folder)
    port = harness.listening_port(alertmanager, 30)
    wait_ready(port, 30, "Alertmanager")
    return port


def start_prometheus(processes, folder, config):
    """Prometheus with `config` on a free port of 127.0.0.1, with its data in
    `folder`; returns its port once it is ready."""
    prometheus = processes.start("prometheus", [
        "prometheus", f"--config.file={config}", f"--storage.tsdb.path={folder / 'tsdb'}",
        "--web.listen-address=127.0.0.1:0"], cwd=folder)
    port = harness.listening_port(prometheus, 30)
    wait_ready(port, 30, "Prometheus")
    return port


def wait_ready(port, timeout, name):
    """Waits until the server on `port` answers its /-/ready, as Prometheus
    and Alertmanager both do once they have loaded their configuration."""

    def ready():
        with contextlib.suppress(OSError):
            harness.http_get(port, "/-/ready")
            return True
        return False

    harness.wait_until(ready, timeout, f"{name} is ready")
