"""Idle cost of zolt-tray with its tray item registered, its key grab in place and its dashboard past
the set-up gate (devd answering), hidden and then shown, each next to a bare WebKitGTK window in the
same state over the same 60 s. Shown, a third window prices the status dot alone: a bare window
whose page is the dashboard's style sheet and one up dot. Figures: CPU (% of one core, from
/proc/PID/stat, which keeps the time of threads that ended, such as the engine's short-lived garbage
collection and compiler helpers) and wake-ups a minute (voluntary context switches of the threads
alive at both ends) of the UI process and its web and network processes together, and the threads
that spent the most. Prints figures only.

ZOLT_TRAY_BIN picks the program (e.g. an older build to set beside this one)."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import procs  # noqa: E402
import sni  # noqa: E402
from apptest import APP, Desktop, port_is_free, wait_for  # noqa: E402
from devd import Devd  # noqa: E402

BARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bench", "bare_webview")

SECONDS = 60
SETTLE = 10
STYLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "style.css")
SUPPORT = os.path.dirname(sni.__file__)
TICK = os.sysconf("SC_CLK_TCK")


def process_ticks(tree):
    """pid -> CPU ticks of the whole process, its ended threads included."""
    out = {}
    for pid in tree:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[pid] = int(fields[11]) + int(fields[12])
    return out


def threads(tree):
    """(pid, tid) -> (label, ticks, wake-ups) for every thread of the processes in tree."""
    out = {}
    for pid in tree:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
            with open(f"/proc/{pid}/comm") as f:
                process = f.read().strip()
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))
            except (OSError, StopIteration):
                continue
            label = process if task == str(pid) else f"{process}/{name}"
            out[(pid, task)] = (label, int(fields[11]) + int(fields[12]), switches)
    return out


def spent(before, after):
    """Per thread alive at both ends: (label, ticks, wake-ups) spent between the two samples."""
    return [(label, t1 - before[key][1], w1 - before[key][2])
            for key, (label, t1, w1) in after.items() if key in before]


def measure(apps):
    """name -> (CPU ticks of its processes, per-thread rows) over SECONDS."""
    trees = {name: [app.pid, *procs.descendants(root=app.pid)] for name, app in apps.items()}
    before = {name: (process_ticks(tree), threads(tree)) for name, tree in trees.items()}
    time.sleep(SECONDS)
    out = {}
    for name, tree in trees.items():
        ticks = process_ticks(tree)
        out[name] = (sum(t - before[name][0][pid] for pid, t in ticks.items() if pid in before[name][0]),
                     spent(before[name][1], threads(tree)))
    return out


def dot_page(folder):
    """A page of the dashboard's style sheet and one up dot, ring and all."""
    with open(STYLE) as f:
        sheet = f.read()
    path = os.path.join(folder, "dot.html")
    with open(path, "w") as f:
        f.write(f'<!doctype html><style>{sheet}</style><body><span class="dot up"></span></body>')
    return path


def run(desk, data, shown):
    args = [] if shown else ["--hidden"]
    apps = {"zolt-tray": desk.start_app(args=args, data_dir=data), "bare window": desk.start_app(args=args, binary=BARE)}
    if shown:
        apps["bare window + dot"] = desk.start_app(args=["--page", dot_page(desk.tmp)], binary=BARE)
    try:
        bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
        wait_for(lambda: sni.item_names(bus), message="the tray item")
        bus.close_sync(None)
        if shown:
            wait_for(lambda: desk.visible_windows("zoltmarigold"), message="the dashboard window")
            wait_for(lambda: desk.visible_windows("bare"), message="the bare window")
            wait_for(lambda: desk.visible_windows("bare page"), message="the bare window with the dot")
        time.sleep(SETTLE)  # let start-up work settle
        return measure(apps)
    finally:
        for app in apps.values():
            app.stop()


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    results = {}
    with tempfile.TemporaryDirectory() as data, Devd(data), Desktop(window_manager=True) as desk:
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py")], env=desk.env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            watcher.stdout.readline()
            for state in ("hidden", "shown"):
                results[state] = run(desk, data, shown=state == "shown")
        finally:
            watcher.kill()
            watcher.wait()
            watcher.stdout.close()
    print(f"idle {SECONDS} s after {SETTLE} s, tray registered, shortcut grabbed, dashboard on devd; "
          f"UI process with its web and network processes; load average {os.getloadavg()[0]:.1f}")
    print(f"{'':<30} {'CPU % of a core':>16} {'wake-ups/min':>13}")
    for state, figures in results.items():
        rows = {}
        for name, (ticks, per_thread) in figures.items():
            rows[name] = (100 * ticks / TICK / SECONDS, 60 * sum(w for _, _, w in per_thread) / SECONDS)
            print(f"{state + ' ' + name:<30} {rows[name][0]:>16.2f} {rows[name][1]:>13.0f}")
        for name in rows:
            if name != "bare window":
                ratio = [f"{a / b:.1f}x" if b else "n/a" for a, b in zip(rows[name], rows["bare window"])]
                print(f"{state + ' ' + name + ' / bare':<30} {ratio[0]:>16} {ratio[1]:>13}")
    for state, figures in results.items():
        print(f"zolt-tray {state}, busiest threads alive at both ends (ticks at {TICK}/s, wake-ups):")
        for label, t, w in sorted(figures["zolt-tray"][1], key=lambda row: (row[1], row[2]), reverse=True)[:6]:
            print(f"  {label:<40} {t:>6} {w:>8}")


if __name__ == "__main__":
    main()
