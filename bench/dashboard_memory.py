"""Memory of zolt-tray over a long life of its dashboard, beside two bare WebKitGTK windows shown over
the same time, one idle and one painting report cards anew as often as the program paints its report
("renders": the engine's own share of such work, without the program's script): the resident size and private dirty memory (/proc/PID/smaps_rollup) of the UI, web and
network processes of each, sampled as it goes, and the least-squares slopes of the later part.

The workload is a user's, on devd: "Today report" and "Friends" from the tray menu, ↻ (Ctrl+R),
the shortcut hiding and showing the panel, the daemon's data changing (a recorded commit and a
finished ingest) and its `ingesting` going on and off. The day's data is set back to the sample's
every few changes, so the report stays the same size and only what the program keeps can grow.

Two forms of the same program, picked by ZOLT_MEMBENCH_MODE:
- "fast" (the default, what make bench runs): ZOLT_MEMBENCH_CYCLES cycles back to back (default
  60), each action waited on through devd's request log, then ZOLT_MEMBENCH_REST
  seconds of rest, shown (default 60); a sample every ZOLT_MEMBENCH_EVERY cycles (default a
  twentieth of them) and every 15 s of the rest. Slopes: KB a cycle over the second half of the work,
  MB an hour over the rest; the goal compares the web process after the rest with its size after
  the first cycle.
- "plain": the real pace for ZOLT_MEMBENCH_MINUTES (default 180): the data changes every minute,
  `ingesting` flips every 5 minutes, and every 6 minutes a cycle: "Today report" and ↻, "Friends"
  3 minutes later, hidden at 5 minutes, shown again at 6; a sample every ZOLT_MEMBENCH_SAMPLE
  seconds (default 300). The slopes are taken after the first half hour, and in each half of that.

Rows are printed as they are taken (flushed), so a long run's output can be read while it runs.
ZOLT_TRAY_BIN and ZOLT_BARE_BIN pick the programs. Prints figures only."""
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

BARE = os.environ.get("ZOLT_BARE_BIN", os.path.join(os.path.dirname(APP), "bench", "bare_webview"))
SUPPORT = os.path.dirname(sni.__file__)
MODE = os.environ.get("ZOLT_MEMBENCH_MODE", "fast")
CYCLES = int(os.environ.get("ZOLT_MEMBENCH_CYCLES", "60"))
EVERY = int(os.environ.get("ZOLT_MEMBENCH_EVERY", "0")) or max(1, CYCLES // 20)
REST = float(os.environ.get("ZOLT_MEMBENCH_REST", "60"))
MINUTES = float(os.environ.get("ZOLT_MEMBENCH_MINUTES", "180"))
SAMPLE = float(os.environ.get("ZOLT_MEMBENCH_SAMPLE", "300"))
# Data changes between set-backs of the day to the sample's.
RESET_EVERY = 10
SHOW_AGAIN = 1.2
KINDS = (("UI", None), ("web", "WebKitWebProces"), ("net", "WebKitNetworkPr"))
STYLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "style.css")
# How often the bare window with renders paints its report anew: about as often as the program
# paints one in each form.
RENDER_MS = int(os.environ.get("ZOLT_MEMBENCH_RENDER_MS", "0")) or (1000 if MODE == "fast" else 60000)


def processes(app):
    """kind -> pid of the program's UI, web and network processes (a kind it lacks is left out)."""
    out = {"UI": app.pid}
    for pid in procs.descendants(root=app.pid):
        for kind, name in KINDS[1:]:
            if procs.comm(pid) == name:
                out[kind] = pid
    return out


def sample(apps):
    """(program, kind) -> (RSS, Private_Dirty) in KiB."""
    out = {}
    for name, app in apps.items():
        for kind, pid in processes(app).items():
            values = procs.smaps_rollup(pid)
            out[(name, kind)] = (values.get("Rss", 0), values.get("Private_Dirty", 0))
    return out


def slope(points):
    """Least-squares slope of (x, KiB) points, in KiB per unit of x."""
    if len(points) < 2:
        return float("nan")
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(v for _, v in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return float("nan")
    return sum((x - mx) * (v - my) for x, v in points) / sxx


def renders_page(folder):
    """A page of the dashboard's style sheet that paints a report's project cards anew every RENDER_MS,
    each time with new commits: the engine's own cost of the program's renders, without its script."""
    with open(STYLE) as f:
        sheet = f.read()
    script = f"""'use strict';
let n = 0;
function card(p) {{
  const rows = Array.from({{ length: 12 }}, (_, i) => {{
    const subject = 'change ' + n + '.' + p + '.' + i + ' of the report';
    const sha = ((n * 977 + p * 131 + i) * 2654435761 >>> 0).toString(16).slice(0, 7);
    return '<li><span class="sha">' + sha + '</span><span class="subject" title="' + subject + '">' + subject + '</span></li>';
  }});
  return '<div class="card project"><div class="card-head"><span class="name">project ' + p + '</span>' +
    '<span class="meta">' + (n % 600) + 'm · ' + n + ' commits</span></div><ul class="commits">' + rows.join('') + '</ul></div>';
}}
function paint() {{
  n += 1;
  document.getElementById('main').innerHTML = '<section class="panel">' + [0, 1, 2].map(card).join('') + '</section>';
}}
paint();
setInterval(paint, {RENDER_MS});
"""
    path = os.path.join(folder, "renders.html")
    with open(path, "w") as f:
        f.write(f'<!doctype html><meta charset="utf-8"><style>{sheet}</style><body><main id="main"></main>'
                f'<script>{script}</script>')
    return path


class Workload:
    """The user's actions on the program and the daemon's changes, each waited on until it is done."""

    def __init__(self, desk, devd, app):
        self.desk, self.devd, self.app = desk, devd, app
        self.bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
        self.item = wait_for(lambda: sni.item_names(self.bus), message="the tray item")[0]
        self.rows = {label: sni.row_id(self.bus, self.item, label) for label in ("Today report", "Friends")}
        self.changes = 0
        self.ingesting = False
        self.shown = True
        self.shown_at = time.monotonic()

    def close(self):
        self.bus.close_sync(None)

    def mark(self):
        entries = self.devd.log()
        return entries[-1]["seq"] if entries else 0

    def wait_request(self, since, method, paths, message):
        def seen():
            return any(e["seq"] > since and e["method"] == method and e["path"].startswith(paths)
                       for e in self.devd.control(f"log?since={since}")["entries"])
        self.desk.wait_for(seen, message=message)

    def panel(self, label, paths):
        since = self.mark()
        sni.click(self.bus, self.item, self.rows[label])
        self.shown = True
        self.shown_at = time.monotonic()
        self.wait_request(since, "GET", paths, f"the page's reads after {label!r}")

    def today(self):
        self.panel("Today report", ("/view",))

    def friends(self):
        self.panel("Friends", ("/friends",))

    def refresh(self, wait_report):
        since = self.mark()
        window = self.desk.visible_windows()[0]
        self.desk.run(["xdotool", "windowactivate", "--sync", str(window)])
        self.desk.run(["xdotool", "key", "ctrl+r"])
        self.wait_request(since, "POST", ("/ingest",), "the ingest ↻ asks for")
        if wait_report:
            self.wait_request(since, "GET", ("/view",), "the report ↻ reads again")

    def toggle(self):
        since = self.mark()
        self.desk.run(["xdotool", "key", "ctrl+shift+n"])
        self.shown = not self.shown
        if self.shown:
            self.shown_at = time.monotonic()
            self.desk.wait_for(lambda: self.desk.visible_windows(), message="the panel shown by the shortcut")
            self.wait_request(since, "GET", ("/status",), "the status read on showing")
        else:
            self.desk.wait_for(lambda: not self.desk.visible_windows(), message="the panel hidden by the shortcut")

    def change_data(self):
        self.changes += 1
        if self.changes % RESET_EVERY == 0:
            self.devd.control("report", {"now": None})
        self.devd.control("record", {"project": "zolt-tray", "subject": f"change {self.changes}", "minutes": 5})
        self.devd.control("finish-ingest", {})

    def flip_ingesting(self):
        self.ingesting = not self.ingesting
        self.devd.control("ingesting", {"on": self.ingesting})

    def fast_cycle(self):
        self.today()
        self.refresh(wait_report=True)
        self.friends()
        self.toggle()
        self.change_data()
        self.flip_ingesting()
        # The page reads the daemon again on a show only a second after the last one.
        time.sleep(max(0.0, self.shown_at + SHOW_AGAIN - time.monotonic()))
        self.toggle()
        self.flip_ingesting()


class Recorder:
    def __init__(self, apps):
        self.apps = apps
        self.start = time.monotonic()
        self.rows = []
        names = [(name, kind) for name in apps for kind, _ in KINDS]
        head = " ".join(f"{name.split()[0] + ' ' + kind:>15}" for name, kind in names)
        print(f"{'':>7} {'':>6} {'':>7} {head}")
        print(f"{'min':>7} {'phase':>6} {'cycles':>7} " + " ".join(f"{'RSS/PrivDirty MB':>15}" for _ in names), flush=True)

    def take(self, phase, cycles):
        figures = sample(self.apps)
        at = time.monotonic() - self.start
        self.rows.append((at, phase, cycles, figures))
        cells = []
        for name in self.apps:
            for kind, _ in KINDS:
                rss, dirty = figures.get((name, kind), (0, 0))
                cells.append(f"{rss / 1024:>7.1f}/{dirty / 1024:<7.1f}")
        print(f"{at / 60:>7.1f} {phase:>6} {cycles:>7} " + " ".join(cells), flush=True)
        return figures

    def series(self, key, index, by_cycle, since, until, phase):
        return [(cycles if by_cycle else at, figures[key][index]) for at, p, cycles, figures in self.rows
                if since <= at <= until and (phase is None or p == phase) and key in figures]

    def slopes(self, label, since=0.0, until=float("inf"), phase=None, by_cycle=False):
        """Prints the slope of each process's RSS and private dirty memory: MB an hour, or KB a cycle."""
        unit = "KB a cycle" if by_cycle else "MB an hour"
        print(f"slope {label}, {unit} (RSS / private dirty):")
        scale = 1 if by_cycle else 3600 / 1024
        for name in self.apps:
            for kind, _ in KINDS:
                rss, dirty = (scale * slope(self.series((name, kind), i, by_cycle, since, until, phase)) for i in (0, 1))
                print(f"  {name + ' ' + kind:<18} {rss:>+8.2f} / {dirty:>+8.2f}")


def run_fast(work, recorder):
    work.fast_cycle()
    first = recorder.take("work", 1)
    for cycle in range(2, CYCLES + 1):
        work.fast_cycle()
        if cycle % EVERY == 0 or cycle == CYCLES:
            recorder.take("work", cycle)
    worked = time.monotonic() - recorder.start
    rest_end = time.monotonic() + REST
    last = None
    while last is None or time.monotonic() < rest_end:
        time.sleep(min(15, max(0.0, rest_end - time.monotonic())))
        last = recorder.take("rest", CYCLES)
    recorder.slopes("over the second half of the work", since=worked / 2, phase="work", by_cycle=True)
    recorder.slopes("over the rest", phase="rest")
    print(f"after {CYCLES} cycles in {worked / 60:.1f} min and {REST:.0f} s of rest, size over its size after the "
          f"first cycle (RSS / private dirty; goal for the web process: at most 1.1):")
    for key in first:
        if key in last and first[key][0] and first[key][1]:
            print(f"  {key[0] + ' ' + key[1]:<18} {last[key][0] / first[key][0]:>6.2f} / {last[key][1] / first[key][1]:>6.2f}")


def run_plain(work, recorder):
    step, cycle, tick = 0, 0, 0
    end = recorder.start + MINUTES * 60
    next_sample = recorder.start
    while time.monotonic() < end:
        at = step * 60
        if at % 360 == 0:
            if not work.shown:
                work.toggle()
            cycle += 1
            work.today()
            work.refresh(wait_report=False)
        elif at % 360 == 180:
            work.friends()
        elif at % 360 == 300:
            work.toggle()
        if at % 300 == 0 and step:
            work.flip_ingesting()
        if step:
            work.change_data()
        step += 1
        minute_end = recorder.start + step * 60
        while True:
            now = time.monotonic()
            if now >= next_sample:
                recorder.take("shown" if work.shown else "hidden", cycle)
                tick += 1
                next_sample = recorder.start + tick * SAMPLE
            if now >= minute_end or now >= end:
                break
            time.sleep(max(0.0, min(minute_end, next_sample, end) - now))
    recorder.take("shown" if work.shown else "hidden", cycle)
    half = 1800 + (time.monotonic() - recorder.start - 1800) / 2
    recorder.slopes("after the first half hour (goal for the web process: under 1 MB an hour)", since=1800)
    recorder.slopes("in the first half of that", since=1800, until=half)
    recorder.slopes("in its second half", since=half)


def main():
    if not port_is_free(6684):
        print("something else listens on 127.0.0.1:6684; skipped")
        return
    with tempfile.TemporaryDirectory() as data, Devd(data) as devd, Desktop(window_manager=True) as desk:
        watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(SUPPORT, "sni_watcher.py")], env=desk.env,
                                   stdout=subprocess.PIPE, text=True)
        try:
            watcher.stdout.readline()
            if MODE == "fast":
                devd.control("report", {"ingestMs": 50})
            app = desk.start_app(data_dir=data)
            bare = desk.start_app(binary=BARE)
            renders = desk.start_app(args=["--page", renders_page(desk.tmp)], binary=BARE)
            desk.wait_for(lambda: desk.visible_windows("zoltmarigold"), message="the dashboard")
            desk.wait_for(lambda: desk.visible_windows("bare"), message="the bare window")
            desk.wait_for(lambda: desk.visible_windows("bare page"),
                          message="the bare window with renders")
            work = Workload(desk, devd, app)
            try:
                print(f"dashboard memory, {MODE} form, load average {os.getloadavg()[0]:.1f}; \"renders\" is a bare "
                      f"window painting report cards anew every {RENDER_MS} ms", flush=True)
                recorder = Recorder({"zolt-tray": app, "bare window": bare, "renders": renders})
                (run_fast if MODE == "fast" else run_plain)(work, recorder)
            finally:
                work.close()
            print(f"load average at the end {os.getloadavg()[0]:.1f}; "
                  f"{'all running' if all(p.running() for p in (app, bare, renders)) else 'a program ended early'}")
        finally:
            watcher.kill()
            watcher.wait()
            watcher.stdout.close()


if __name__ == "__main__":
    main()
