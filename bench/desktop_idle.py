"""Idle cost of a hidden zolt-tray with its tray item registered, its key grab in place and its
dashboard past the set-up gate (devd answering): CPU ticks (/proc/PID/stat) and wake-ups (voluntary
context switches, /proc/PID/task/*/status) over 30 s, per thread of the UI process and in total for
its child processes, next to a hidden bare WebKitGTK window idle over the same 30 s. Prints figures
only."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import sni  # noqa: E402
from apptest import APP, Desktop, port_is_free, wait_for  # noqa: E402
from devd import Devd  # noqa: E402

BARE = os.path.join(os.path.dirname(APP), "bench", "bare_webview")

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


def totals(before, after):
    ticks_spent = wakeups_spent = 0
    for task, (name, t1, w1) in after.items():
        _, t0, w0 = before.get(task, (name, 0, 0))
        ticks_spent += t1 - t0
        wakeups_spent += w1 - w0
    return ticks_spent, wakeups_spent


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    with tempfile.TemporaryDirectory() as data, Devd(data), Desktop(window_manager=True) as desk:
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py")], env=desk.env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            watcher.stdout.readline()
            app = desk.start_app(args=["--hidden"], data_dir=data)
            bare = desk.start_app(args=["--hidden"], binary=BARE)
            bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
            wait_for(lambda: sni.item_names(bus), timeout=20, message="the tray item")
            bus.close_sync(None)
            time.sleep(5)  # let start-up work settle
            procs = {"zolt-tray": app.pid, "bare window": bare.pid}
            kids = {name: children(pid) for name, pid in procs.items()}
            before = {name: threads(pid) for name, pid in procs.items()}
            kids_before = {name: {k: ticks(k) for k in ks} for name, ks in kids.items()}
            time.sleep(SECONDS)
            after = {name: threads(pid) for name, pid in procs.items()}
            kids_after = {name: {k: ticks(k) for k in ks if os.path.exists(f"/proc/{k}")} for name, ks in kids.items()}
            app.stop()
            bare.stop()
        finally:
            watcher.kill()
            watcher.wait()
            watcher.stdout.close()
    print(f"idle {SECONDS} s, hidden, tray registered, shortcut grabbed, dashboard on devd "
          f"(clock ticks at {os.sysconf('SC_CLK_TCK')}/s)")
    print(f"{'zolt-tray thread':<20} {'ticks':>6} {'wake-ups':>9}")
    for task, (name, t1, w1) in sorted(after["zolt-tray"].items(), key=lambda kv: kv[1][0]):
        _, t0, w0 = before["zolt-tray"].get(task, (name, 0, 0))
        label = f"{name}{' (main)' if task == str(app.pid) else ''}"
        print(f"{label:<20} {t1 - t0:>6} {w1 - w0:>9}")
    print(f"{'':<20} {'UI ticks':>9} {'UI wake-ups':>12} {'child ticks':>12}")
    figures = {}
    for name in procs:
        ui_ticks, ui_wakeups = totals(before[name], after[name])
        child_ticks = sum(kids_after[name][k] - kids_before[name][k] for k in kids_after[name])
        figures[name] = (ui_ticks, ui_wakeups, child_ticks)
        print(f"{name:<20} {ui_ticks:>9} {ui_wakeups:>12} {child_ticks:>12}")
    ratios = [f"{a / b:.2f}x" if b else "n/a" for a, b in zip(figures["zolt-tray"], figures["bare window"])]
    print(f"{'ratio':<20} {ratios[0]:>9} {ratios[1]:>12} {ratios[2]:>12}")


if __name__ == "__main__":
    main()
