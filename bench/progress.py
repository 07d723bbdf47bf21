"""What a bench run is doing, on standard error, while it runs.

Each stage says what it measures, which stage of how many it is, the time
gone since the run began and about how long the whole run has left. The
estimate starts from what each stage is expected to take (measure.py works
it out from the run's settings) and, within a stage that knows how many
measurements it takes, from the time its measurements have taken so far. It
is said at most every ten seconds, and once more at each stage's end. None
of this goes into the figures or the report, which are written to files.
"""

import sys
import threading
import time


def clock(seconds):
    minutes, seconds = divmod(round(max(0, seconds)), 60)
    return f"{minutes}:{seconds:02d}"


class Progress:
    def __init__(self, estimates, stream=sys.stderr, every=10.0):
        """`estimates`: about how many seconds each stage takes, in order."""
        self.estimates, self.stream, self.every = list(estimates), stream, every
        self.number = 0
        self.begin = time.monotonic()
        self.title, self.units, self.done, self.stage_begin, self.said = "", None, 0, self.begin, self.begin
        self.at_once = 1
        self._lock = threading.Lock()

    def elapsed(self):
        return time.monotonic() - self.begin

    def left(self):
        """About how many seconds the run has left: the rest of this stage, at
        the pace of its measurements so far when it has any, and the stages
        after it as expected."""
        now = time.monotonic()
        taken = now - self.stage_begin
        # Measurements taken at once end in waves: the pace says something
        # once the first wave has ended.
        if self.units and self.done >= self.at_once:
            this = taken / self.done * (self.units - self.done)
        else:
            this = self.estimates[self.number - 1] - taken if self.number else 0
        return max(0, this) + sum(self.estimates[self.number:])

    def _say(self, text):
        now = time.monotonic()
        self.said = now
        print(f"bench [{self.number}/{len(self.estimates)}, {clock(now - self.begin)} gone, "
              f"about {clock(self.left())} left] {text}", file=self.stream, flush=True)

    def stage(self, title, units=None, at_once=1):
        """The next stage begins; `units` is the number of measurements it
        takes, when it knows, `at_once` how many of them run at a time."""
        self.number += 1
        self.title, self.units, self.done, self.at_once = title, units, 0, at_once
        self.stage_begin = time.monotonic()
        self._say(title + (f": {units} measurements" if units else ""))

    def tick(self):
        """One measurement of the stage is done; safe to call from any thread."""
        with self._lock:
            self.done += 1
            now = time.monotonic()
            if self.units is None or (now - self.said < self.every and self.done < self.units):
                return
            if self.done == self.units:
                self._say(f"{self.done} of {self.units} done in {clock(now - self.stage_begin)}")
            else:
                self._say(f"{self.done} of {self.units} done")

    def finish(self):
        print(f"bench: measured in {clock(self.elapsed())}", file=self.stream, flush=True)
