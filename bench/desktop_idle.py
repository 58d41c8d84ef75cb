"""Idle cost of a hidden zolt-tray with its tray item registered and its key grab in place: CPU
ticks (/proc/PID/stat) and wake-ups (voluntary context switches, /proc/PID/task/*/status) over
30 s, per thread of the UI process and in total for its child processes. Prints figures only."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import sni  # noqa: E402
from apptest import Desktop, wait_for  # noqa: E402

SECONDS = 30
SUPPORT = os.path.dirname(sni.__file__)


def ticks(pid, task=None):
    path = f"/proc/{pid}/task/{task}/stat" if task else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def wakeups(pid, task):
    with open(f"/proc/{pid}/task/{task}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def threads(pid):
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                out[task] = (f.read().strip(), ticks(pid, task), wakeups(pid, task))
        except OSError:
            pass
    return out


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, ValueError):
                pass
    return found


def main():
    with tempfile.TemporaryDirectory() as data, Desktop(window_manager=True) as desk:
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py")], env=desk.env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            watcher.stdout.readline()
            app = desk.start_app(args=["--hidden"], data_dir=data)
            bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
            wait_for(lambda: sni.item_names(bus), timeout=20, message="the tray item")
            bus.close_sync(None)
            time.sleep(5)  # let start-up work settle
            kids = children(app.pid)
            before = threads(app.pid)
            kids_before = {k: ticks(k) for k in kids}
            time.sleep(SECONDS)
            after = threads(app.pid)
            kids_after = {k: ticks(k) for k in kids if os.path.exists(f"/proc/{k}")}
            app.stop()
        finally:
            watcher.kill()
            watcher.wait()
            watcher.stdout.close()
    print(f"idle {SECONDS} s, hidden, tray registered, shortcut grabbed (clock ticks at {os.sysconf('SC_CLK_TCK')}/s)")
    print(f"{'thread':<20} {'ticks':>6} {'wake-ups':>9}")
    total_ticks = total_wakeups = 0
    for task, (name, t1, w1) in sorted(after.items(), key=lambda kv: kv[1][0]):
        _, t0, w0 = before.get(task, (name, 0, 0))
        total_ticks += t1 - t0
        total_wakeups += w1 - w0
        label = f"{name}{' (main)' if task == str(app.pid) else ''}"
        print(f"{label:<20} {t1 - t0:>6} {w1 - w0:>9}")
    print(f"{'UI process':<20} {total_ticks:>6} {total_wakeups:>9}")
    print(f"{'child processes':<20} {sum(kids_after[k] - kids_before[k] for k in kids_after):>6}")


if __name__ == "__main__":
    main()
