"""Big daemon answers passing through the real program to a probe page (tests/probe/reply_probe.cpp):
a stand-in daemon on 127.0.0.1:6684 that hands them out, a tray host that keeps reading the tray's
ToolTip over D-Bus meanwhile and times each read, and the UI process's memory."""
import json
import os
import queue
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

import procs
import sni
from apptest import GUARD, wait_for
from gi.repository import Gio, GLib

PROBE = os.path.join(os.environ.get("ZOLT_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build")),
                     "tests", "reply_probe")


class BigReplyDaemon:
    """Answers the page's /next with one job at a time: the answers to fetch, all at once, with what
    each should read, or numbers to look for kept answers under. Serves answer k at /answer/k, or
    at /held/k once every request of the job has arrived; collects the page's verdicts."""

    def __init__(self, port=6684):
        self.jobs = queue.Queue()
        self.verdicts = queue.Queue()
        self.bodies = []
        self.held = False
        self.arrived = threading.Semaphore(0)
        self.release = threading.Event()
        self.next_calls = 0
        self.waiting = 0  # calls for the next job not yet given one; they are given jobs in turn
        self.lock = threading.Lock()
        daemon = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                parts = urlsplit(self.path)
                route, _, index = parts.path.rpartition("/")
                if parts.path == "/next":
                    with daemon.lock:
                        daemon.next_calls += 1
                        daemon.waiting += 1
                    job = daemon.jobs.get()
                    with daemon.lock:
                        daemon.waiting -= 1
                    data = json.dumps(job).encode()
                elif route == "/answer":
                    data = daemon.bodies[int(index)]
                elif route == "/held":
                    daemon.arrived.release()
                    daemon.release.wait(timeout=GUARD)
                    data = daemon.bodies[int(index)]
                else:
                    daemon.verdicts.put(json.loads(parse_qs(parts.query)["v"][0]))
                    data = b"{}"
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        class Server(ThreadingHTTPServer):
            request_queue_size = 2048

        self.server = procs.listen(lambda: Server(("127.0.0.1", port), Handler), port)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()

    def prepare_answers(self, answers, held):
        """The next job: one request for each (unit, count) of answers, whose answer is unit (bytes)
        repeated count times; held, none is answered before all of them have arrived."""
        made = {key: key[0] * key[1] for key in set(answers)}
        self.bodies = [made[key] for key in answers]
        self.held = held
        self.release.clear()
        route = "/held/" if held else "/answer/"
        self.job = {"answers": [{"path": f"{route}{k}", "unit": unit.decode("utf-8", "replace"), "count": count}
                                for k, (unit, count) in enumerate(answers)]}

    def prepare(self, unit, count):
        """The next answer: unit (bytes) repeated count times."""
        self.prepare_answers([(unit, count)], held=False)

    def prepare_burst(self, unit, count, burst):
        """The next answer as above, asked for by burst requests at once and held back until all of
        them are waiting."""
        self.prepare_answers([(unit, count)] * burst, held=True)

    def prepare_peek(self, numbers):
        """The next job: the page asks for the kept answers numbered 1 to numbers and reports which
        it got one for."""
        self.held = False
        self.job = {"peek": numbers}

    def send_job(self):
        self.jobs.put(self.job)

    def wait_for_held(self):
        """Waits until every request of the prepared held job has arrived."""
        deadline = time.monotonic() + GUARD
        for _ in self.bodies:
            if not self.arrived.acquire(timeout=max(deadline - time.monotonic(), 0)):
                raise AssertionError(f"timed out after {GUARD:.0f}s waiting for the held requests to arrive")

    def pass_answer(self):
        """Has the page run the prepared job; returns the page's verdict."""
        self.send_job()
        if self.held:
            self.wait_for_held()
            self.release.set()
        try:
            return self.verdicts.get(timeout=GUARD)
        except queue.Empty:
            raise AssertionError(f"timed out after {GUARD:.0f}s waiting for the page's verdict") from None


def start_probe(desk, daemon, data_dir):
    """Starts the probe hidden and passes it a first answer in pieces, which sets up what every
    later one reuses; gives the app and its tray item's bus name."""
    app = desk.start_app(args=["--hidden"], data_dir=data_dir, binary=PROBE)
    bus = sni.session_bus(desk.env["DBUS_SESSION_BUS_ADDRESS"])
    [name] = wait_for(lambda: sni.item_names(bus), message="the tray item")
    bus.close_sync(None)
    daemon.prepare(b"{}", 500_000)
    verdict = daemon.pass_answer()
    if verdict != {"status": 200, "length": 1_000_000, "whole": True}:
        raise AssertionError(f"the first answer reached the page as {verdict}")
    return app, name


class TrayReader:
    """A tray host in a process of its own that reads the tray's ToolTip over and over until
    stopped; gives the count of reads, the slowest one's latency in seconds (a figure: a busy
    machine takes its time) and any failures."""

    def __init__(self, bus_address, item_name):
        self.argv = [sys.executable, os.path.abspath(__file__), bus_address, item_name]

    def __enter__(self):
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.proc.stdout.readline()
        return self

    def __exit__(self, *exc):
        try:
            out, _ = self.proc.communicate("stop\n", timeout=GUARD)
        except BaseException:
            self.proc.kill()
            self.proc.wait()
            raise
        self.reads, self.slowest, self.failures = json.loads(out)


def _read_tray(bus_address, item_name):
    bus = sni.session_bus(bus_address)
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.readline(), stop.set()), daemon=True).start()
    reads, slowest, failures = 0, 0.0, []
    print("reading", flush=True)
    while not stop.is_set():
        start = time.perf_counter()
        try:
            bus.call_sync(item_name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", (sni.ITEM_IFACE, "ToolTip")), None, Gio.DBusCallFlags.NONE,
                          int(GUARD * 1000), None)
            reads += 1
            slowest = max(slowest, time.perf_counter() - start)
        except GLib.Error as e:
            failures.append(e.message)
        time.sleep(0.002)
    print(json.dumps([reads, slowest, failures]), flush=True)


def memory_kib(pid):
    """(resident now, peak resident) of the process, in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            values[key] = value.split()
    return int(values["VmRSS"][0]), int(values["VmHWM"][0])


ERROR_NOTED = "reply probe: an error answered a message: "
KEPT = "\\x1freply "


def errors_noted(app):
    """The texts of the errors the probe has answered page messages with so far, in order."""
    return [line[len(ERROR_NOTED):] for line in app.stderr().splitlines() if line.startswith(ERROR_NOTED)]


def answers_noted(app):
    """How many page messages the probe has answered with something other than text so far: errors,
    the answers kept for the page to take in pieces among them."""
    return len(errors_noted(app))


def last_kept(app):
    """The number of the last answer kept for the page to take in pieces, 0 before the first."""
    return max((int(text[len(KEPT):]) for text in errors_noted(app) if text.startswith(KEPT)), default=0)


CONTEXT_LET_GO = "reply probe: the engine let a script context go\n"


def wait_for_context_let_go(app):
    """Waits until the engine lets a script context go, which it does once it has not used one for 10 to
    20 seconds."""
    let_go = app.stderr().count(CONTEXT_LET_GO)
    wait_for(lambda: app.stderr().count(CONTEXT_LET_GO) > let_go, interval=0.5,
             message="the engine to let a script context go")


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


if __name__ == "__main__":
    _read_tray(sys.argv[1], sys.argv[2])
