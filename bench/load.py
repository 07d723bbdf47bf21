"""The machine's load through a bench run: the 1-minute load average, read
from /proc/loadavg every few seconds on a thread of its own, and kept under
the stage of the run that was measuring when it was read. A stage that is
shorter than the interval still has the readings taken as it began and,
for the last, as the run ended."""

import threading

EVERY = 5.0  # seconds between readings


def load_average():
    with open("/proc/loadavg") as load:
        return float(load.read().split()[0])


class LoadSampler:
    """Reads the load until the end of a with block: {stage: [load, ...]}."""

    def __init__(self, every=EVERY):
        self.every = every
        self.readings = {}
        self._stage = None
        self._lock = threading.Lock()
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _read(self):
        with self._lock:
            self.readings.setdefault(self._stage, []).append(load_average())

    def _run(self):
        while not self._done.wait(self.every):
            self._read()

    def stage(self, name):
        """Readings from now on belong to stage `name`; the first is taken now."""
        with self._lock:
            self._stage = name
        self._read()

    def figures(self):
        with self._lock:
            return {"every_s": self.every, "stages": {name: list(loads) for name, loads in self.readings.items()}}

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._done.set()
        self._thread.join()
        self._read()
