"""Keeps every process a test causes within the test's reach, and ends them all when it ends.

The test process becomes a child subreaper: whatever its children leave behind (a daemon started
under setsid, a double fork, a grandchild whose parent died) is reparented to it instead of to init,
so it stays a descendant that end_descendants() can find, end and reap. Also names the process that
holds a port, so that a leaked daemon is named by the first test it disturbs."""
import ctypes
import errno
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def _stat(pid):
    """(parent pid, state) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return int(fields[1]), fields[0]


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        cmdline = "?"
    stat = _stat(pid)
    parent = stat[0] if stat else "?"
    return f"pid {pid} (parent {parent}): {cmdline or '[no command line]'}"


def descendants(skip=(), root=None):
    """Every process below root (this one by default), zombies included, leaving out the pids in skip
    and all below them."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = _stat(int(entry))
            if stat:
                children.setdefault(stat[0], []).append(int(entry))
    found, queue = [], [root or os.getpid()]
    while queue:
        for child in children.get(queue.pop(0), ()):
            if child not in skip:
                found.append(child)
                queue.append(child)
    return found


def smaps_rollup(pid):
    """The process's memory totals from /proc/PID/smaps_rollup in KiB ("Rss", "Pss", "Private_Dirty", …);
    empty once it is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                fields = rest.split()
                if len(fields) == 2 and fields[1] == "kB":
                    values[key] = int(fields[0])
    except OSError:
        pass
    return values


def comm(pid):
    """The process's short name, or "" once it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def end_descendants(skip=(), grace=5.0):
    """Ends every descendant outside skip: SIGTERM, then SIGKILL to those still running after grace,
    and waits until each is gone and reaped (the orphans among them are this process's to reap).
    Returns the descriptions of those that were still running."""
    from apptest import GUARD  # apptest imports this module
    ended, killed = {}, set()
    deadline = time.monotonic() + grace
    while True:
        below = descendants(skip)
        if not below:
            return list(ended.values())
        if time.monotonic() > deadline + GUARD:
            raise AssertionError("still running after SIGKILL: " + "; ".join(describe(p) for p in below))
        for pid in below:
            stat = _stat(pid)
            if not stat:
                continue
            parent, state = stat
            if state in ("Z", "X"):
                if parent == os.getpid():
                    try:
                        os.waitpid(pid, os.WNOHANG)
                    except ChildProcessError:
                        pass
                continue
            if pid not in ended:
                ended[pid] = describe(pid)
                _signal(pid, signal.SIGTERM)
            elif pid not in killed and time.monotonic() > deadline:
                killed.add(pid)
                _signal(pid, signal.SIGKILL)
        time.sleep(0.02)


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if int(local.rsplit(":", 1)[1], 16) == port and state == "0A":
                inodes.add(inode)
    return inodes


def port_holders(port):
    """The processes with a socket listening on port, each described by pid and command line."""
    targets = {f"socket:[{inode}]" for inode in _listening_inodes(port)}
    holders = []
    if not targets:
        return holders
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fds = os.listdir(f"/proc/{entry}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink(f"/proc/{entry}/fd/{fd}") in targets:
                    holders.append(describe(int(entry)))
                    break
            except OSError:
                continue
    return holders or ["a socket no process here shows"]


def port_taken_message(port):
    return f"127.0.0.1:{port} is taken by " + "; ".join(port_holders(port))


def listen(make_server, port):
    """make_server(), or, where port is taken, an error that names the process holding it."""
    try:
        return make_server()
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            raise
        raise OSError(e.errno, port_taken_message(port)) from e


def end_at_cleanup(add_cleanup):
    """Registers, through a test's or a test class's addCleanup, the ending of every process it
    caused that is still there at its end (those running before it belong to others: left alone)."""
    before = set(descendants())

    def end_leftovers():
        for text in end_descendants(skip=before):
            print(f"ended at the test's end: {text}", file=sys.stderr, flush=True)

    add_cleanup(end_leftovers)
