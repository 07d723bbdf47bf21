"""Network namespaces of a test's own: a hub with a bridge, and hosts, each a
namespace of its own joined to the bridge by a veth pair, with an address of
10.HUB.0.0/16 that never leaves the bridge.

No namespace has a name: each is held by a process of its own (sleep, under
unshare) that the test's Processes start and stop like any other, and that
the kernel kills with the test. A namespace ends with the last process in
it, its veth with it, and the bridge with the hub; so nothing of the
network outlives the test, whether it ends well, fails, is interrupted or is
killed outright. The host's own network is never touched: every link and
address is made inside these namespaces.
"""

import ctypes
import os
import subprocess

from velkd_process import wait_until

_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)


def _setns(fd, what):
    """Moves the calling thread into the network namespace open as `fd`."""
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), what)


def _namespace_of(pid):
    return os.readlink(f"/proc/{pid}/ns/net")


class Namespace:
    """A network namespace held by a process of `processes`. Programs run in
    it through nsenter, which enters it and then executes the program in its
    own place, so that the process started is the program itself."""

    def __init__(self, processes, name):
        self.name = name
        self.holder = processes.start(f"{name}-netns", ["unshare", "--net", "sleep", "infinity"],
                                      cwd=processes.folder)
        ours = _namespace_of(os.getpid())
        wait_until(lambda: self._held(ours), 10, f"{name}'s namespace exists", interval=0.01)
        self.path = f"/proc/{self.holder.pid}/ns/net"

    def _held(self, ours):
        if self.holder.poll() is not None:
            raise AssertionError(f"{self.name}'s namespace holder ended with status {self.holder.returncode}")
        try:
            return _namespace_of(self.holder.pid) != ours
        except FileNotFoundError:
            return False

    def argv(self, argv):
        """`argv` as run inside this namespace."""
        return ["nsenter", f"--net={self.path}", "--", *argv]

    def ip(self, commands):
        """Runs `commands`, lines of ip(8) without the leading "ip", in this
        namespace, all in one ip process."""
        subprocess.run(self.argv(["ip", "-batch", "-"]), input="\n".join(commands) + "\n", text=True,
                       check=True, timeout=60, stdout=subprocess.DEVNULL)


class Network:
    """The hub and `count` host namespaces. The hub holds the bridge, with
    the address 10.HUB.0.1; host n (0 to count - 1) has 10.HUB.(1 + n //
    250).(1 + n % 250). Entering the hub (a with block on enter_hub()) moves
    the calling thread there: the processes it starts then, and the sockets
    it opens, are the hub's, so that 127.0.0.1 is the hub's loopback."""

    def __init__(self, processes, hub_octet, count):
        self.prefix = f"10.{hub_octet}"
        self.hub = Namespace(processes, "hub")
        self.hub.ip(["link set lo up", "link add br0 type bridge", f"addr add {self.prefix}.0.1/16 dev br0",
                     "link set br0 up"])
        self.hosts = [Namespace(processes, f"host-{number:03}") for number in range(count)]
        # The hub's ends of the pairs; each host's end is born in its namespace.
        hub_side = []
        for number, host in enumerate(self.hosts):
            hub_side += [f"link add h{number} type veth peer name eth0 netns {host.holder.pid}",
                         f"link set h{number} master br0 up"]
        self.hub.ip(hub_side)
        for number, host in enumerate(self.hosts):
            host.address = self.address(number)
            host.ip(["link set lo up", f"addr add {host.address}/16 dev eth0", "link set eth0 up"])

    def address(self, number):
        return f"{self.prefix}.{1 + number // 250}.{1 + number % 250}"

    def enter_hub(self):
        return _Entered(self.hub.path)


class _Entered:
    """The calling thread in the namespace at `path` for the with block, and
    back in its own after it."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(self.path, os.O_RDONLY)
        try:
            _setns(target, self.path)
        except OSError:
            os.close(self.own)
            raise
        finally:
            os.close(target)
        return self

    def __exit__(self, kind, error, trace):
        try:
            _setns(self.own, "the thread's own network namespace")
        finally:
            os.close(self.own)
        return False
