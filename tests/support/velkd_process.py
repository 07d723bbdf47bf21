"""Processes that Python starts around a real velkd: what the fleet tests
(tests/fleet/harness.py) and the bench (bench/daemon.py) both need.

- start(): a program in a folder, its standard input on /dev/null, killed by
  the kernel (SIGKILL) when the thread that started it ends, so that nothing
  outlives a test or a bench run that was killed outright;
- stop(): SIGTERM, then SIGKILL after a grace time, and every one reaped, for
  the clean-up on every exit path;
- wait_until(): a condition polled until it holds, within a bound;
- beats_written(): the heartbeat lines of velklog.txt.

Both import it by path: it lives with the other support for running the real
binary from a test (the C++ tests' child_process.h is its counterpart).
"""

import contextlib
import ctypes
import os
import signal
import subprocess
import time

# Lines of velklog.txt that are not heartbeats.
NOT_BEATS = ("Start", "Shutdown", "Stop")

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)
_PARENT = os.getpid()


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    # The parent died before the line above took effect.
    if os.getppid() != _PARENT:
        os._exit(1)


def start(argv, cwd, stdout=subprocess.DEVNULL, env=None):
    """Starts argv in cwd with its standard error where its standard output
    goes (/dev/null unless given). The child gets SIGKILL when the thread that
    started it ends; a child that it forks in turn (the program under strace)
    does not inherit that."""
    return subprocess.Popen([str(arg) for arg in argv], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)


def stop(processes, timeout=10):
    """SIGTERM to each of `processes` still running, then SIGKILL to those
    not ended within `timeout` s; on return every one has been reaped and has
    its returncode."""
    for process in processes:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + timeout
    for process in processes:
        try:
            process.wait(max(0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class WaitExpired(AssertionError):
    """What wait_until() waited for did not come within its bound. An
    AssertionError, so that a test counts it as a failure of what it
    expected rather than as an error of the test."""


def wait_until(condition, timeout, what, interval=0.05):
    """Calls condition() every `interval` s until it returns something true,
    which it returns; raises WaitExpired after `timeout` s, saying `what` did
    not happen. An exception from condition() ends the wait at once."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise WaitExpired(f"after {timeout} s: {what}")
        time.sleep(interval)


def beats_written(folder, names=("velklog.txt",)):
    """The heartbeat lines in the files `names` of `folder` (velklog.txt, and
    its rotated copy where one is named); a file that is not there has none."""
    count = 0
    for name in names:
        with contextlib.suppress(FileNotFoundError), open(os.path.join(folder, name)) as log:
            count += sum(1 for line in log.read().splitlines() if line not in NOT_BEATS)
    return count
