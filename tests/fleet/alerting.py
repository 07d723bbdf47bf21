"""Where the fleet's alerts go: a real Alertmanager (Debian's
prometheus-alertmanager) on a free port of 127.0.0.1, configured like the
shipped example, and a webhook receiver that the test serves itself.
"""

import contextlib
import http.server
import json
import threading
import time

import harness

ALERTMANAGER = "prometheus-alertmanager"
ALERTMANAGER_EXAMPLE = harness.SOURCE_DIR / "contrib" / "prometheus" / "velkd-alertmanager.yml"


class Webhook:
    """An HTTP server on a free port of 127.0.0.1 that keeps every alert of
    every notification POSTed to it, as (alertname, instance, status, time
    of arrival on the monotonic clock), in order of arrival. Use it as a with block: the server is shut down when
    the block is left, however it is left."""

    def __init__(self):
        self.notifications = []
        self._lock = threading.Lock()
        webhook = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                arrived = time.monotonic()
                with webhook._lock:
                    for alert in json.loads(body)["alerts"]:
                        labels = alert["labels"]
                        webhook.notifications.append(
                            (labels["alertname"], labels.get("instance"), alert["status"], arrived))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *arguments):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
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
        with self._lock:
            return list(self.notifications)


def replace_once(path, config, replacements):
    """`config`, the text of `path`, with each old text, found exactly once,
    replaced by its new one."""
    for old, new in replacements:
        if config.count(old) != 1:
            raise AssertionError(f"{path} no longer has {old!r} once")
        config = config.replace(old, new)
    return config


def prometheus_config(folder, targets, alertmanager_port, scrape, evaluation, timeout):
    """The shipped example scrape configuration with the given intervals
    ("5s", "250ms"), scraping `targets`, with the shipped rules, and sending
    to the Alertmanager on `alertmanager_port`."""
    hosts = folder / "hosts.yml"
    hosts.write_text(json.dumps([{"targets": targets}]))
    config = replace_once(harness.SCRAPE_EXAMPLE, harness.SCRAPE_EXAMPLE.read_text(),
                          [("evaluation_interval: 5s", f"evaluation_interval: {evaluation}"),
                           ("scrape_interval: 5s", f"scrape_interval: {scrape}"),
                           ("scrape_timeout: 4s", f"scrape_timeout: {timeout}"),
                           ("@VELK_PROMETHEUS_DIR@/velkd-rules.yml", str(harness.RULES)),
                           ("/etc/prometheus/velkd-hosts.yml", str(hosts)),
                           ('targets: ["localhost:9093"]', f'targets: ["127.0.0.1:{alertmanager_port}"]')])
    path = folder / "prometheus.yml"
    path.write_text(config)
    return path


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

    def ready():
        with contextlib.suppress(OSError):
            harness.http_get(port, "/-/ready")
            return True
        return False

    harness.wait_until(ready, 30, "Alertmanager is ready")
    return port
