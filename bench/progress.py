"""What a bench run is doing, on standard error, while it runs.

Each stage says what it measures, which stage of how many it is and the time
gone since the run began. A stage that knows how many measurements it takes
says how many are done and, from the time they took, about how long the rest
will take; it says so at most every ten seconds, and once more at its end.
None of this goes into the figures or the report, which are written to files.
"""

import sys
import time


def clock(seconds):
    minutes, seconds = divmod(round(seconds), 60)
    return f"{minutes}:{seconds:02d}"


class Progress:
    def __init__(self, stages, stream=sys.stderr, every=10.0):
        self.stages, self.stream, self.every = stages, stream, every
        self.number = 0
        self.begin = time.monotonic()
        self.title, self.units, self.done, self.stage_begin, self.said = "", None, 0, self.begin, self.begin

    def _say(self, text):
        now = time.monotonic()
        self.said = now
        print(f"bench [{self.number}/{self.stages}, {clock(now - self.begin)} gone] {text}",
              file=self.stream, flush=True)

    def stage(self, title, units=None):
        """The next stage begins; `units` is the number of measurements it takes, when it knows."""
        self.number += 1
        self.title, self.units, self.done = title, units, 0
        self.stage_begin = time.monotonic()
        self._say(title + (f": {units} measurements" if units else ""))

    def tick(self):
        """One measurement of the stage is done."""
        self.done += 1
        now = time.monotonic()
        if self.units is None or (now - self.said < self.every and self.done < self.units):
            return
        taken = now - self.stage_begin
        if self.done == self.units:
            self._say(f"{self.done} of {self.units} done in {clock(taken)}")
        else:
            left = taken / self.done * (self.units - self.done)
            self._say(f"{self.done} of {self.units} done, about {clock(left)} left")

    def finish(self):
        print(f"bench: measured in {clock(time.monotonic() - self.begin)}", file=self.stream, flush=True)
