"""The moments at which files are written, from inotify, on a nanosecond
clock: the heartbeat period and the time from a signal to "Shutdown"."""

import contextlib
import ctypes
import os
import select
import struct
import time

libc = ctypes.CDLL(None, use_errno=True)
IN_MODIFY = 0x00000002
INOTIFY_EVENT = struct.Struct("iIII")  # wd, mask, cookie, len; then len bytes of name


class WriteClock:
    """The moments at which files are written, from inotify, on a nanosecond clock.

    Each program writes a line of velklog.txt with one write call, so each
    IN_MODIFY is one line. Events are read as they come (a second apart for
    heartbeats), so the kernel has no two alike to merge.
    """

    def __init__(self):
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.times = {}

    def watch(self, path):
        """Starts timing writes to path; returns the key of its times."""
        wd = libc.inotify_add_watch(self.fd, path.encode(), IN_MODIFY)
        if wd < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.times[wd] = []
        return wd

    def wait(self, timeout):
        """Waits up to timeout seconds for writes; records each one's time."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return
        now = time.monotonic_ns()
        with contextlib.suppress(BlockingIOError):
            data = os.read(self.fd, 65536)
            offset = 0
            while offset < len(data):
                wd, mask, _, size = INOTIFY_EVENT.unpack_from(data, offset)
                offset += INOTIFY_EVENT.size + size
                if mask & IN_MODIFY and wd in self.times:
                    self.times[wd].append(now)

    def close(self):
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def period_excess_ms(times_ns):
    """(last - first) / (n - 1) - 1000 ms over a run of n heartbeat writes."""
    return (times_ns[-1] - times_ns[0]) / (len(times_ns) - 1) / 1e6 - 1000
